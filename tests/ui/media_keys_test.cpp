// The desktop's media keys and now-playing controls, driven over a session bus of the test's own
// as a desktop drives them, into the main loop: each command does what the window's key for it
// does, under the same conditions, and what the desktop reads (status, title, length) is what the
// window shows. Plays are real (the synthetic decoder, a fake device calling back from its
// thread); one device stands for a sound card that a stand-in sound server holds.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/card_holder.h"
#include "tests/support/fake_decoder.h"
#include "tests/support/fake_output.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/main_loop_fixture.h"

namespace nf::test {
namespace {

using namespace std::chrono_literals;
using platform::EventKind;

constexpr int kMain = ui::MainWindow;
constexpr const char* kName = "org.mpris.MediaPlayer2.nightfold";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRoot = "org.mpris.MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

// Waits (real time) until `done` holds: the stand-in server acts on a thread of its own.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class MediaKeys : public MainLoopTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    ASSERT_TRUE(desktop_.connected());
    MainLoopTest::SetUp();
  }
  void TearDown() override {
    MainLoopTest::TearDown();
    platform::NameTestSoundCard("nf_card", -1);
    platform::EndSessionBus();
  }

  // A method called as the desktop calls it; the loop then takes the command. True when the
  // loop ended.
  bool Command(const char* method, const char* interface = kPlayer) {
    auto reply = desktop_.Async(
        [=](sd_bus* bus) { return CallMethod(bus, kName, kPath, interface, method); });
    EXPECT_TRUE(PumpUntilReady(reply)) << method;
    EXPECT_EQ(reply.get().error, "") << method;
    return Pump();
  }
  std::string Property(const char* property) {
    auto answer = desktop_.Async(
        [=](sd_bus* bus) { return PropertyText(bus, kName, kPath, kPlayer, property); });
    EXPECT_TRUE(PumpUntilReady(answer)) << property;
    return answer.get();
  }

  // The play's state as the window shows it: the play button's word lit while a play runs,
  // the pause button's while it is paused.
  static std::string WindowStatus() {
    const platform::PixelGrid grid = Screen();
    const bool lit = TextIn(grid, RectOf(ui::PlayButton), kWindowColor, kPlayLitColor);
    const bool paused = TextIn(grid, RectOf(ui::PauseButton), kWindowColor, kPausedColor);
    return !lit ? "Stopped" : paused ? "Paused" : "Playing";
  }

  PrivateBus bus_;
  BusPeer desktop_;
};

TEST_F(MediaKeys, PlayPauseStartsPausesAndResumesAsSpaceDoes) {
  Command("PlayPause");
  EXPECT_FALSE(playback::PlayActive()) << "an empty list has nothing to play";
  EXPECT_EQ(Property("CanPlay"), "false");
  AddTracks(2);
  struct Step {
    const char* status;
    std::uint8_t paused;
  };
  for (const auto& [status, paused] :
       {Step{"Playing", 0}, Step{"Paused", 1}, Step{"Playing", 0}, Step{"Paused", 1}}) {
    Command("PlayPause");
    EXPECT_TRUE(playback::PlayActive()) << status;
    EXPECT_EQ(playback::Paused, paused) << status;
    EXPECT_EQ(Property("PlaybackStatus"), status);
    EXPECT_EQ(WindowStatus(), status);
  }
  EXPECT_EQ(OutputCallsNamed("Orva_ASIO_Start"), 1u);
  EXPECT_EQ(OutputCallsNamed("Orva_ASIO_ChannelPause"), 2u);
  EXPECT_EQ(Property("CanPlay"), "true");
  EXPECT_EQ(Property("CanPause"), "true");
}

TEST_F(MediaKeys, PlayAndPauseActOnlyWhereTheyMeanSomething) {
  AddTracks(2);
  struct Step {
    const char* method;
    const char* status;  // afterwards
    std::size_t starts;
    std::size_t pauses;
  };
  const Step steps[] = {
      {"Pause", "Stopped", 0, 0},                             // nothing plays
      {"Play", "Playing", 1, 0},  {"Play", "Playing", 1, 0},  // already playing
      {"Pause", "Paused", 1, 1},  {"Pause", "Paused", 1, 1},  // already paused
      {"Play", "Playing", 1, 1},                              // resumes, no new start
  };
  for (const auto& [method, status, starts, pauses] : steps) {
    Command(method);
    EXPECT_EQ(Property("PlaybackStatus"), status) << method;
    EXPECT_EQ(WindowStatus(), status) << method;
    EXPECT_EQ(OutputCallsNamed("Orva_ASIO_Start"), starts) << method;
    EXPECT_EQ(OutputCallsNamed("Orva_ASIO_ChannelPause"), pauses) << method;
  }
}

TEST_F(MediaKeys, NextAndStopActAsTheirKeysAndTheMetadataFollows) {
  AddTracks(2);
  const auto metadata = [](int entry) {
    const playlist::PlaylistEntry& e = playlist::Playlist[static_cast<std::size_t>(entry)];
    return "mpris:trackid=/org/nightfold/track/" + std::to_string(e.EntryId) +
           "\nxesam:title=" + platform::ToUtf8(e.Title) + "\nmpris:length=10000000\n";
  };
  Command("Next");
  EXPECT_FALSE(playback::PlayActive()) << "N does nothing while stopped";
  EXPECT_EQ(Property("CanGoNext"), "false");
  EXPECT_EQ(Property("Metadata"), metadata(0)) << "the current entry, which Play would start";

  Command("Play");
  EXPECT_EQ(Property("CanGoNext"), "true");
  Command("Next");
  EXPECT_TRUE(playback::PlayActive());
  EXPECT_EQ(playlist::CurrentIndex, 1);
  EXPECT_EQ(Property("Metadata"), metadata(1));
  EXPECT_EQ(Property("PlaybackStatus"), "Playing");

  Command("Next");  // on the last entry: the play ends
  EXPECT_FALSE(playback::PlayActive());
  EXPECT_EQ(Property("PlaybackStatus"), "Stopped");
  EXPECT_EQ(WindowStatus(), "Stopped");
  EXPECT_EQ(OutputCallsNamed("Orva_ASIO_Start"), 2u);

  Command("Play");
  Command("Stop");
  EXPECT_FALSE(playback::PlayActive());
  EXPECT_EQ(Property("PlaybackStatus"), "Stopped");
  EXPECT_EQ(WindowStatus(), "Stopped");
  EXPECT_EQ(Property("CanPause"), "false");
}

TEST_F(MediaKeys, TheMetadataFollowsTheEntryHeardAsTheDisplayDoes) {
  track_bytes_ = 4 * 4096;  // entries that go by in a few callbacks
  AddTracks(2);
  // Six callbacks and no more: the second entry half heard, the device then waiting, so that
  // neither the end of the list nor a starved output ends the play before the display's tick.
  output_->may_call = [this] { return device_runs_.load() && output_->callbacks.load() < 6; };
  Command("PlayPause");
  ASSERT_TRUE(playback::PlayActive());
  const playlist::EntryIdType second = playlist::Playlist[1].EntryId;
  EXPECT_NE(Property("Metadata").find("xesam:title=Track 1\n"), std::string::npos);
  device_runs_ = true;
  ASSERT_TRUE(WaitForCallbacks(*output_, 6, 20s)) << "the first entry is heard out";
  ASSERT_EQ(playback::ReadNowPlaying().EntryId, second);
  platform::SleepMs(200);  // the display's tick
  Pump();
  EXPECT_EQ(ui::NowPlayingTitle, u"Track 2");
  EXPECT_EQ(playlist::CurrentIndex, 1);
  EXPECT_EQ(Property("Metadata"), "mpris:trackid=/org/nightfold/track/" + std::to_string(second) +
                                      "\nxesam:title=Track 2\nmpris:length=46439\n");
}

TEST_F(MediaKeys, CommandsActWhileTheWindowIsMinimisedAndRaiseShowsIt) {
  AddTracks(1);
  platform::SimulateWindowChange(kMain, EventKind::Minimized);
  Pump();
  ASSERT_FALSE(platform::WindowEnabled(kMain));
  Command("PlayPause");
  EXPECT_TRUE(playback::PlayActive()) << "the media keys serve a minimised player";
  Command("Raise", kRoot);
  EXPECT_TRUE(platform::WindowEnabled(kMain));
}

TEST_F(MediaKeys, QuitLeavesAsTheCloseButtonDoes) {
  AddTracks(1);
  Command("Play");
  ASSERT_TRUE(playback::PlayActive());
  EXPECT_TRUE(Command("Quit", kRoot)) << "the loop returns for the program to end";
  EXPECT_FALSE(platform::WindowExists(kMain));
  EXPECT_EQ(playback::AudioThreadId, 0u) << "the play is taken down";
  EXPECT_FALSE(output_->started);
  EXPECT_EQ(decoder_->Calls().back().name, "Orvo_Free");
}

// The device played on is a sound card that a stand-in server holds: the desktop's PlayPause
// has the card asked for, and Stop gives it back; a server that keeps it leaves the usual
// message and nothing playing.
TEST_F(MediaKeys, APlayOnACardTheServerHoldsAsksForItAndAStopGivesItBack) {
  for (const HolderAnswer answer : {HolderAnswer::ByPriority, HolderAnswer::Refuse}) {
    const bool lets_go = answer == HolderAnswer::ByPriority;
    SCOPED_TRACE(lets_go ? "the server lets go" : "the server keeps its card");
    CardHolder server(HolderSetup{.answer = answer});
    ASSERT_TRUE(server.started());
    FakeDevice card = DeviceUpTo(u"Nightfold card", 192000);
    card.driver = "nf_card";
    card.busy = [&server] { return server.CardOpen(); };
    output_->devices = {card};
    platform::NameTestSoundCard("nf_card", 0);
    if (playlist::Playlist.empty()) AddTracks(1);

    Command("PlayPause");
    EXPECT_EQ(playback::PlayActive(), lets_go);
    EXPECT_EQ(Property("PlaybackStatus"), lets_go ? "Playing" : "Stopped");
    EXPECT_EQ(WindowStatus(), lets_go ? "Playing" : "Stopped");
    std::vector<platform::MessageBoxRecord> boxes;
    if (!lets_go) boxes.push_back({u"Error", u"Can't find a free/valid driver", 0x10});
    EXPECT_EQ(platform::TakeMessageBoxes(), boxes);
    Command("Stop");
    EXPECT_FALSE(playback::PlayActive());
    EXPECT_TRUE(Eventually([&] { return server.CardOpen() && server.OwnsName(); }, 10s));
    const std::vector<std::string> history =
        lets_go
            ? std::vector<std::string>{"asked 100", "agreed", "lost the name", "took the name back"}
            : std::vector<std::string>{"asked 100", "refused"};
    EXPECT_EQ(server.History(), history);
    output_->devices.clear();  // its busy test asks this round's server
  }
}

// While a play has the server's card, playing or paused, a program with a stronger claim is
// refused it; quitting then ends the program with the card back with its holder, so the
// desktop's sound returns when Nightfold goes.
TEST_F(MediaKeys, APlayKeepsTheCardItWasGivenAndQuittingGivesItBack) {
  CardHolder server(HolderSetup{});
  ASSERT_TRUE(server.started());
  FakeDevice card = DeviceUpTo(u"Nightfold card", 192000);
  card.driver = "nf_card";
  card.busy = [&server] { return server.CardOpen(); };
  output_->devices = {card};
  platform::NameTestSoundCard("nf_card", 0);
  AddTracks(1);

  Command("PlayPause");
  ASSERT_TRUE(playback::PlayActive());
  ASSERT_TRUE(platform::AudioCardReserved(0));
  for (const char* status : {"Playing", "Paused"}) {
    SCOPED_TRACE(status);
    if (std::string(status) == "Paused") Command("Pause");
    ASSERT_EQ(Property("PlaybackStatus"), status);
    auto reply = desktop_.Async([](sd_bus* bus) {
      return CallMethod(bus, "org.freedesktop.ReserveDevice1.Audio0",
                        "/org/freedesktop/ReserveDevice1/Audio0", "org.freedesktop.ReserveDevice1",
                        "RequestRelease", 1000);
    });
    ASSERT_TRUE(PumpUntilReady(reply));
    const BusReply answer = reply.get();
    ASSERT_EQ(answer.error, "");
    int released = -1;
    ASSERT_GE(sd_bus_message_read(answer.message.get(), "b", &released), 0);
    EXPECT_EQ(released, 0) << "the card plays";
    EXPECT_TRUE(platform::AudioCardReserved(0));
  }
  EXPECT_TRUE(Command("Quit", kRoot));
  EXPECT_FALSE(platform::AudioCardReserved(0));
  EXPECT_TRUE(Eventually([&] { return server.CardOpen() && server.OwnsName(); }, 10s));
  EXPECT_EQ(server.History(), (std::vector<std::string>{"asked 100", "agreed", "lost the name",
                                                        "took the name back"}));
  output_->devices.clear();
}

}  // namespace
}  // namespace nf::test
