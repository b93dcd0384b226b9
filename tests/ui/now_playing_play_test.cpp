// The now-playing display against a real play: the output callback switches the heard entry on
// its own thread while the tick reads it on the window's, with the window's own painters as the
// transport's window calls. Run under ThreadSanitizer, this is the hand-off's proof.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/fake_decoder.h"
#include "tests/support/fake_output.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/main_window_fixture.h"

namespace nf::test {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kEntryBytes = 44100 * 8 / 2;  // half a second
constexpr int kEntries = 12;
constexpr std::int32_t kRequest = 4096;

class HeardWhilePlaying : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ASSERT_TRUE(playback::AllocatePlayBuffers());
    decoder_ = &BindFakeDecoder();
    output_ = &BindFakeOutput();
    output_->requests = {kRequest};
    output_->heard = [this](const std::uint8_t*, std::int32_t, std::int32_t returned) {
      delivered_ += std::max(returned, 0);
    };
    output_->may_call = [this] { return output_->callbacks.load() < allowed_.load() && Fed(); };
    playback::SetOutputGain(1.0f);
    playing::ChunkBytes = 256 * 1024;
    playlist::FixListSampleRate(44100);
  }
  void TearDown() override {
    allowed_ = 1 << 30;
    if (playback::PlayActive()) {
      playback::StopPlayback(0);
      playback::ClearPlayState();
    }
    StopFakeOutput();
    MainWindowTest::TearDown();
  }

  void AddTrack(int number, FakeTrack track) {
    const std::string name = "Title " + std::to_string(number);
    const std::filesystem::path file = folder_.path() / (name + ".flac");
    std::ofstream(file) << 'x';
    playlist::PlaylistEntry entry;
    entry.FilePath = platform::FromUtf8(file.string());
    entry.Title = platform::FromUtf8(name);
    entry.DisplayTitle = entry.Title;
    entry.Extension = u"flac";
    entry.SampleRate = 44100;
    entry.LengthBytes = track.length;
    entry.EntryId = playlist::MakeEntryId();
    decoder_->AddTrack(entry.FilePath, track);
    playlist::AppendEntry(entry);
    total_bytes_ += track.length;
  }

  // The device waits for the feed rather than run dry, unless the list is all in the buffers. A
  // call that takes the last bytes of a buffer needs the other one ready as well: the callback
  // counts it as running dry otherwise.
  bool Fed() const {
    const bool on_b = playing::ReadBuffer.load() == playback::ReadingB;
    const std::int64_t remaining = on_b ? playing::FillB.load() - playing::ReadB.load()
                                        : playing::FillA.load() - playing::ReadA.load();
    const bool other_fresh = on_b ? playing::ReadA.load() == 0 && playing::FillA.load() > 0
                                  : playing::ReadB.load() == 0 && playing::FillB.load() > 0;
    return remaining > kRequest || other_fresh || delivered_ + remaining >= total_bytes_ ||
           playing::StopRequested.load() != 0;
  }

  TempFolder folder_;
  FakeDecoder* decoder_ = nullptr;
  FakeOutput* output_ = nullptr;
  std::atomic<std::int64_t> allowed_{0};  // callbacks the device may make in all
  std::int64_t delivered_ = 0;            // the device's own count
  std::int64_t total_bytes_ = 0;          // the list's, set before the play
};

TEST_F(HeardWhilePlaying, EachEntryBecomesCurrentWhenItsBytesAreHeard) {
  for (int i = 1; i <= kEntries; ++i)
    AddTrack(i, {.length = kEntryBytes, .seed = std::uint64_t(i)});
  ui::PageIndex = 0;
  playback::StartPlayback();
  ASSERT_TRUE(playback::PlayActive());
  EXPECT_EQ(ui::LastShownSecond, -2) << "Play makes the next tick draw";
  for (int k = 0; k < kEntries; ++k) {
    // Into the middle of entry k, then the tick: the list follows the entry being heard.
    allowed_ = (k * kEntryBytes + kEntryBytes / 2) / kRequest;
    ASSERT_TRUE(WaitForCallbacks(*output_, allowed_, 20s))
        << k << " calls " << output_->callbacks << " starved " << playback::Starved << " rb "
        << playback::ReadBuffer << " A " << playback::FillA << "/" << playback::ReadA << " B "
        << playback::FillB << "/" << playback::ReadB << " feed " << playback::FeedState
        << " stream " << playback::CurrentStream << " next " << playback::NextEntry;
    ui::LastShownSecond = -2;
    ui::NowPlayingTick();
    EXPECT_EQ(playlist::CurrentIndex, k);
    EXPECT_EQ(playback::ReadNowPlaying().Position, k + 1);
    EXPECT_EQ(ui::NowPlayingTitle, u"Title " + platform::FromUtf8(std::to_string(k + 1)));
    EXPECT_EQ(ui::PlayingRow, k + 1 - ui::PageIndex * 8);
  }
  // The rest plays freely while the tick keeps reading; then the end of the list.
  allowed_ = 1 << 30;
  const std::uint32_t thread = playback::AudioThreadId;
  while (platform::ThreadRunning(thread)) {
    ui::NowPlayingTick();
    std::this_thread::sleep_for(1ms);
  }
  playback::EndOfListCheck();
  EXPECT_EQ(playback::PlayState, playback::Stopped);
  EXPECT_EQ(ui::LastSeenEntryId, 0) << "a stop makes the next play renumber the list";
  EXPECT_EQ(playback::PlayLit, 0);
}

TEST_F(HeardWhilePlaying, TheTickReadsWhileTheCallbackSwitchesEntriesOfLessThanARequest) {
  // Entries of a few frames: the callback moves one entry a call while the tick copies records.
  for (int i = 1; i <= 40; ++i) AddTrack(i, {.length = 8 * (i % 5), .seed = std::uint64_t(i)});
  AddTrack(41, {.length = 40 * kRequest, .seed = 41});
  allowed_ = 1 << 30;
  playback::StartPlayback();
  const std::uint32_t thread = playback::AudioThreadId;
  while (platform::ThreadRunning(thread)) {
    ui::LastShownSecond = -2;
    ui::NowPlayingTick();
  }
  ui::LastShownSecond = -2;
  playback::EndOfListCheck();
  EXPECT_EQ(playback::PlayState, playback::Stopped);
}

TEST_F(HeardWhilePlaying, AnOutputThatRunsDryBeforeTheDataEndsIsStoppedAfterThreeSeconds) {
  FakeTrack slow{.length = 8 * 256 * 1024};
  slow.holds_at = 3 * 256 * 1024;  // the third fill takes for ever, and the device will not wait
  AddTrack(1, slow);
  output_->may_call = [] { return true; };
  playback::StartPlayback();
  ASSERT_TRUE(decoder_->WaitForHold(20s));
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (playback::Starved == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(playback::Starved, 1);
  platform::TakeVirtualSleeps();
  ui::NowPlayingTick();
  EXPECT_EQ(platform::TakeVirtualSleeps().front(), 3000u);
  EXPECT_EQ(playback::PlayState, playback::Stopped);
  EXPECT_EQ(playback::AudioThreadId, 0u);
  EXPECT_EQ(playing::LingeringThread, 0u) << "the stop woke the decode and the thread ended";
  EXPECT_EQ(decoder_->OpenStreams(), 0u);
}

}  // namespace
}  // namespace nf::test
