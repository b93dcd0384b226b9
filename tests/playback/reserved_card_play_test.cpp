// Plays on a sound card that a sound server holds: the real libraries play a FLAC file into a
// recording ALSA device over a fake card that only one program can open at a time, while a
// stand-in server on a session bus of the test's own holds that card through the device
// reservation protocol. Nightfold asks, the server lets go, the play records exactly, and at the
// stop the server gets its card back; a server that keeps the card, a card busy without anyone
// to ask, and no bus at all leave the play failing as it always did.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "engine/asio_output.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "playback/playback_state.h"
#include "playlist/playlist.h"
#include "tests/engine_libs/orva/orva_binding.h"
#include "tests/engine_libs/orva/orva_test_kit.h"
#include "tests/playback/alsa_play.h"
#include "tests/support/alsa_test_config.h"
#include "tests/support/card_holder.h"
#include "tests/support/decoder_fixtures.h"
#include "tests/support/decoder_libraries.h"
#include "tests/support/playback_stand_in.h"
#include "tests/support/private_bus.h"
#include "tests/support/scoped_environment.h"

namespace nf::test {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 44100;
constexpr std::int64_t kFrames = 30'011;
constexpr const char* kCardName = "org.freedesktop.ReserveDevice1.Audio0";

const platform::MessageBoxRecord kNoFreeDriver{u"Error", u"Can't find a free/valid driver",
                                               platform::MessageIconError};

class ReservedCardPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    lock_ = alsa_.folder() / "card0.lock";
    alsa_.AddRecorded(
        "nf_card", "Nightfold card",
        alsa_.Card({.formats = {"FLOAT_LE"}, .rates = {44100, 48000}, .lock_file = lock_}));
    alsa_.Write();
    platform::NameTestSoundCard("nf_card", 0);
    ASSERT_NO_FATAL_FAILURE(PrepareAlsaPlay("nf_card", kRate));
    platform::RecordMessageBoxes(true);
    platform::UseVirtualClock(true);

    const std::filesystem::path flac = folder_ / "night.flac";
    ASSERT_TRUE(MakeWithFlac(SeededSignal(kFrames, 2, 16, 7), {2, 16, kRate}, flac));
    music_ = FlacToolStereoFloat(flac, 2, 16);
    ASSERT_EQ(music_.size(), static_cast<std::size_t>(kFrames * 2));
    playlist::PlaylistEntry entry;
    entry.FilePath = platform::FromUtf8(flac.string());
    entry.Title = entry.DisplayTitle = u"night";
    entry.Extension = u"flac";
    entry.SampleRate = kRate;
    entry.LengthBytes = kFrames * 8;
    entry.EntryId = playlist::MakeEntryId();
    playlist::AppendEntry(entry);
  }
  void TearDown() override {
    if (playback::PlayActive()) playback::StopPlayback(0);
    playback::ClearPlayState();
    playlist::EmptyPlaylist();
    ResetPlaybackState();
    ResetOrva(engine::asio_output);
    platform::NameTestSoundCard("nf_card", -1);
    platform::UseVirtualClock(false);
    platform::RecordMessageBoxes(false);
    platform::EndSessionBus();
  }

  // The recording as samples.
  std::vector<float> Recorded() const {
    const std::vector<unsigned char> bytes = alsa_.Recording("nf_card");
    std::vector<float> samples(bytes.size() / sizeof(float));
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
  }

  // A play that cannot have the card: nothing plays, and the user reads the usual message.
  void ExpectTheUsualFailure() {
    playback::StartPlayback();
    EXPECT_FALSE(playback::PlayActive());
    EXPECT_EQ(platform::TakeMessageBoxes(), std::vector<platform::MessageBoxRecord>{kNoFreeDriver});
    EXPECT_TRUE(Recorded().empty());
    EXPECT_FALSE(platform::AudioCardReserved(0));
  }

  AlsaTestConfig alsa_;
  TempFolder folder_;
  std::filesystem::path lock_;
  std::vector<float> music_;
};

TEST_F(ReservedCardPlay, TheServerLetsTheCardGoForThePlayAndTakesItBackAtItsEnd) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  CardHolder server(HolderSetup{.card_lock = lock_.string()});
  ASSERT_TRUE(server.started());

  playback::StartPlayback();
  ASSERT_TRUE(playback::PlayActive()) << "output runs on the card the server let go";
  EXPECT_FALSE(server.CardOpen());
  EXPECT_FALSE(server.OwnsName());
  EXPECT_TRUE(platform::AudioCardReserved(0));

  ASSERT_TRUE(platform::WaitForThread(playback::AudioThreadId, 60'000)) << "the file plays out";
  playback::EndOfListCheck();  // as timer 119 would call it
  ASSERT_EQ(playback::PlayState, playback::Stopped);
  EXPECT_FALSE(platform::AudioCardReserved(0));
  EXPECT_TRUE(WaitFor([&] { return server.CardOpen(); }, 10s)) << "the server has its card back";
  EXPECT_TRUE(server.OwnsName());
  // Had the name gone back before the device was closed, the server would have found it busy.
  EXPECT_EQ(server.History(), (std::vector<std::string>{"asked 100", "agreed", "lost the name",
                                                        "took the name back"}));

  const std::vector<float> recorded = Recorded();
  ASSERT_GE(recorded.size(), music_.size());
  EXPECT_EQ(FirstDifference({recorded.begin(), recorded.begin() + static_cast<long>(music_.size())},
                            music_),
            -1);
  EXPECT_TRUE(platform::TakeMessageBoxes().empty());
}

TEST_F(ReservedCardPlay, AStopGivesTheCardBackAndTheNextPlayAsksAgain) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  CardHolder server(HolderSetup{.card_lock = lock_.string()});
  ASSERT_TRUE(server.started());
  for (int play = 1; play <= 2; ++play) {
    SCOPED_TRACE(play);
    playback::StartPlayback();
    ASSERT_TRUE(playback::PlayActive());
    EXPECT_FALSE(server.CardOpen());
    // Each play's music reaches the card before the stop (the device records from its open).
    EXPECT_TRUE(WaitFor([&] { return !Recorded().empty(); }, 10s));
    playback::StopCommand();
    EXPECT_FALSE(playback::PlayActive());
    EXPECT_FALSE(platform::AudioCardReserved(0));
    EXPECT_TRUE(WaitFor([&] { return server.CardOpen(); }, 10s));
  }
  EXPECT_EQ(server.History(), (std::vector<std::string>{"asked 100", "agreed", "lost the name",
                                                        "took the name back", "asked 100", "agreed",
                                                        "lost the name", "took the name back"}));
  EXPECT_TRUE(platform::TakeMessageBoxes().empty());
}

// The server answers at once but closes its card a moment later: the device is tried again
// until it opens. Real time, since the server's moment is real.
TEST_F(ReservedCardPlay, AServerThatClosesTheCardAMomentAfterAnsweringIsWaitedFor) {
  platform::UseVirtualClock(false);
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  CardHolder server(HolderSetup{.card_lock = lock_.string(), .close_after_ms = 300});
  ASSERT_TRUE(server.started());
  playback::StartPlayback();
  EXPECT_TRUE(playback::PlayActive());
  EXPECT_TRUE(platform::TakeMessageBoxes().empty());
  playback::StopCommand();
  EXPECT_TRUE(WaitFor([&] { return server.CardOpen(); }, 10s));
  // Given back only once closed: the server found its card free.
  EXPECT_EQ(server.History(), (std::vector<std::string>{"asked 100", "agreed", "lost the name",
                                                        "took the name back"}));
}

TEST_F(ReservedCardPlay, ACardThatCannotBeHadFailsThePlayAsBefore) {
  {
    SCOPED_TRACE("the server keeps its card");
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    CardHolder server(HolderSetup{.answer = HolderAnswer::Refuse, .card_lock = lock_.string()});
    ASSERT_TRUE(server.started());
    ExpectTheUsualFailure();
    EXPECT_EQ(server.History(), (std::vector<std::string>{"asked 100", "refused"}));
    EXPECT_TRUE(server.OwnsName());
    EXPECT_TRUE(server.CardOpen());
  }
  {
    SCOPED_TRACE("a program that knows no reservations holds the card");
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    PlainCardUser user(lock_.string());
    ASSERT_TRUE(user.holds());
    ExpectTheUsualFailure();
    BusPeer observer;
    EXPECT_EQ(observer.Run([](sd_bus* peer) { return NameOwner(peer, kCardName); }), "")
        << "the name asked for in vain is not kept";
  }
  {
    SCOPED_TRACE("no session bus");
    ScopedEnvironment no_bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    platform::EndSessionBus();
    PlainCardUser user(lock_.string());
    ASSERT_TRUE(user.holds());
    ExpectTheUsualFailure();
  }
}

}  // namespace
}  // namespace nf::test
