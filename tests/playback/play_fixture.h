// play_fixture.h — a play with the synthetic decoder and the fake output: entries whose decoded
// bytes are known patterns, a listener on the output's thread that checks every byte handed out
// and the heard entry after every callback, and the main window's timers on the offscreen
// display. The clock is virtual: the program's pauses cost nothing, its limits are real.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"
#include "playback/playback_state.h"
#include "playlist/playlist.h"
#include "tests/support/fake_decoder.h"
#include "tests/support/fake_output.h"
#include "tests/support/playback_stand_in.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_capture.h"

namespace nf::test {

using namespace std::chrono_literals;

inline constexpr std::int64_t kChunk = 64 * 1024;  // the tests' chunk: many chunks, little data
inline constexpr auto kLimit = 20s;                // for waits that end in milliseconds

// Bytes [from, to) of a track's decoded data: one entry as it must be heard.
struct Segment {
  std::uint64_t seed;
  std::int64_t from;
  std::int64_t to;
};

// What the window calls recorded: the play button's and the pause button's state at each
// repaint, and the rate texts.
struct WindowLog {
  std::vector<int> play_button;   // PlayLit when the play button was repainted
  std::vector<int> pause_button;  // Paused when the pause button was repainted
  std::vector<std::u16string> rates;
  int playing_rows = 0;
  int starts = 0;
  int stops = 0;
};
inline WindowLog window_log;
inline std::int8_t device_index = 0;
inline std::int8_t output_channel = 0;

// Checks, on the output's thread, what each callback handed out against the entries expected,
// and where the heard entry stood after it.
class Listener {
 public:
  // Only while no callback runs.
  void Expect(std::vector<Segment> segments) {
    *this = Listener{};
    segments_ = std::move(segments);
    for (const Segment& s : segments_) lengths_.push_back(s.to - s.from);
  }

  void Hear(const std::uint8_t* data, std::int32_t asked, std::int32_t returned) {
    ++calls_;
    if (returned < asked) ++short_calls_;
    if (returned < 0 || returned > asked) ++bad_counts_;
    Check(data, std::max(returned, 0));
    delivered_ += std::max(returned, 0);
    CheckClock(asked);
  }

  // Read these once the output's thread has been ended.
  std::int64_t Delivered() const { return delivered_; }
  std::int64_t wrong() const { return wrong_; }
  std::int64_t first_wrong() const { return first_wrong_; }
  std::int64_t extra() const { return extra_; }
  std::int64_t short_calls() const { return short_calls_; }
  std::int64_t bad_counts() const { return bad_counts_; }
  std::int64_t clock_errors() const { return clock_errors_; }
  std::int64_t most_entries_moved() const { return most_moved_; }
  std::int64_t calls() const { return calls_; }
  std::int64_t expected_bytes() const {
    std::int64_t total = 0;
    for (std::int64_t length : lengths_) total += length;
    return total;
  }

 private:
  // Compares `count` bytes handed out with what the entries hold from where the last call ended.
  void Check(const std::uint8_t* data, std::int64_t count) {
    expected_.resize(static_cast<std::size_t>(count));
    std::int64_t made = 0;
    while (made < count && segment_ < segments_.size()) {
      const Segment& s = segments_[segment_];
      const std::int64_t n = std::min(count - made, s.to - s.from - offset_);
      FillPattern(s.seed, s.from + offset_, expected_.data() + made, n);
      made += n;
      offset_ += n;
      if (s.from + offset_ >= s.to) {
        ++segment_;
        offset_ = 0;
      }
    }
    extra_ += count - made;  // bytes beyond the end of the list
    if (std::memcmp(data, expected_.data(), static_cast<std::size_t>(made)) != 0) {
      for (std::int64_t i = 0; i < made; ++i) {
        if (data[i] == expected_[static_cast<std::size_t>(i)]) continue;
        if (first_wrong_ < 0) first_wrong_ = position_ + i;
        ++wrong_;
      }
    }
    position_ += count;
  }

  // The heard entry moves at most one entry a call, and its played bytes plus the lengths of
  // the entries before it are the bytes counted so far: it changed at the exact byte.
  void CheckClock(std::int32_t asked) {
    const std::uint64_t clock = playing::HeardClock.load();
    const auto entry = static_cast<std::int64_t>(clock >> playing::HeardEntryShift);
    const auto played = static_cast<std::int64_t>(clock & playing::HeardPlayedMask);
    if (playing::Starved.load() == 0) counted_ += asked;
    most_moved_ = std::max(most_moved_, entry - last_entry_);
    if (entry < last_entry_) ++clock_errors_;
    last_entry_ = entry;
    if (playing::Starved.load() != 0 || lengths_.empty()) return;
    std::int64_t before = 0;
    for (std::int64_t e = 0; e < entry && e < static_cast<std::int64_t>(lengths_.size()); ++e)
      before += lengths_[static_cast<std::size_t>(e)];
    if (before + played != counted_) ++clock_errors_;
  }

  std::vector<Segment> segments_;
  std::vector<std::int64_t> lengths_;
  std::size_t segment_ = 0;
  std::int64_t offset_ = 0;
  std::int64_t position_ = 0;
  std::int64_t delivered_ = 0;
  std::vector<std::uint8_t> expected_;
  std::int64_t wrong_ = 0, first_wrong_ = -1, extra_ = 0, short_calls_ = 0, bad_counts_ = 0;
  std::int64_t calls_ = 0, counted_ = 0, last_entry_ = 0, most_moved_ = 0, clock_errors_ = 0;
};

class PlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPlaybackState();
    playlist::InstallNotifications({});
    playlist::EmptyPlaylist();
    StartOffscreenToolkit();
    ASSERT_TRUE(platform::OpenWindow(playback::TimerWindow, {0, 0, 100, 100}, u"main",
                                     platform::WindowBorderless));
    platform::UseVirtualClock(true);
    platform::RecordMessageBoxes(true);
    ASSERT_TRUE(playback::AllocatePlayBuffers());
    decoder_ = &BindFakeDecoder();
    output_ = &BindFakeOutput();
    output_->heard = [this](const std::uint8_t* data, std::int32_t asked, std::int32_t returned) {
      listener_.Hear(data, asked, returned);
    };
    output_->may_call = [this] { return device_runs_.load() && (!patient_ || Fed()); };
    playback::SetOutputGain(1.0f);
    playing::ChunkBytes = kChunk;
    window_log = {};
    device_index = 0;
    output_channel = 0;
    playback::InstallWindowCalls({
        .PaintPlayButton =
            [](std::uint8_t) { window_log.play_button.push_back(playback::PlayLit); },
        .PaintPauseButton =
            [](std::uint8_t) { window_log.pause_button.push_back(playback::Paused); },
        .PaintRateIndicator = [](const std::u16string& text) { window_log.rates.push_back(text); },
        .PaintPlayingRow = [] { ++window_log.playing_rows; },
        .PlayStarting = [] { ++window_log.starts; },
        .PlayStopped = [] { ++window_log.stops; },
        .SelectedDeviceIndex = [] { return device_index; },
        .OutputChannel = [] { return output_channel; },
    });
    playlist::FixListSampleRate(44100);
  }

  void TearDown() override {
    if (playback::PlayActive() || playback::AudioThreadId != 0) {
      device_runs_ = true;
      playback::StopPlayback(0);
      playback::ClearPlayState();
    }
    StopFakeOutput();
    platform::RecordMessageBoxes(false);
    platform::UseVirtualClock(false);
    playlist::EmptyPlaylist();
    ResetPlaybackState();
    platform::StopToolkit();
  }

  // A patient device never runs dry: before a callback that would need the other buffer, it
  // waits until the audio thread has filled it, or until every byte the list holds is in the
  // buffers (without expectations: until all data is decoded), or the play is ending.
  bool Fed() const {
    const bool on_b = playing::ReadBuffer.load() == playback::ReadingB;
    const auto& fill = on_b ? playing::FillB : playing::FillA;
    const auto& read = on_b ? playing::ReadB : playing::ReadA;
    const auto& other_fill = on_b ? playing::FillA : playing::FillB;
    const auto& other_read = on_b ? playing::ReadA : playing::ReadB;
    const std::int64_t remaining = fill.load() - read.load();
    const bool all_in = listener_.expected_bytes() > 0
                            ? listener_.Delivered() + remaining >= listener_.expected_bytes()
                            : playing::FeedState.load() >= 2;
    return remaining > 65536 || (other_read.load() == 0 && other_fill.load() > 0) || all_in ||
           playing::StopRequested.load() != 0;
  }

  // A real one-byte file (the program checks that it reads) that the fake decoder decodes as
  // `track`, as the entry it would be.
  playlist::PlaylistEntry MakeFile(const std::string& name, FakeTrack track,
                                   const std::u16string& extension = u"flac") {
    const std::filesystem::path file = folder_.path() / (name + "." + platform::ToUtf8(extension));
    std::ofstream(file) << 'x';
    const std::u16string path = platform::FromUtf8(file.string());
    decoder_->AddTrack(path, track);
    playlist::PlaylistEntry entry;
    entry.FilePath = path;
    entry.Title = platform::FromUtf8(name);
    entry.DisplayTitle = entry.Title;
    entry.Extension = extension;
    entry.SampleRate = 44100;
    entry.LengthBytes = track.length;
    entry.EntryId = playlist::MakeEntryId();
    return entry;
  }
  playlist::PlaylistEntry AddEntry(const std::string& name, FakeTrack track,
                                   const std::u16string& extension = u"flac") {
    const playlist::PlaylistEntry entry = MakeFile(name, track, extension);
    playlist::AppendEntry(entry);
    return entry;
  }

  // A CUE track: bytes [start, end) of an entry's file.
  playlist::PlaylistEntry AddCueTrack(const playlist::PlaylistEntry& file, const std::string& name,
                                      std::int64_t start, std::int64_t end) {
    playlist::PlaylistEntry entry = file;
    entry.Title = platform::FromUtf8(name);
    entry.DisplayTitle = entry.Title;
    entry.IsCueTrack = 1;
    entry.StartOffset = start;
    entry.EndOffset = end;
    entry.LengthBytes = end - start;
    entry.EntryId = playlist::MakeEntryId();
    playlist::AppendEntry(entry);
    return entry;
  }

  // Waits (real time) for the audio thread to end: after its end request, or a stop.
  bool AudioThreadEnds() {
    return platform::WaitForThread(
        playback::AudioThreadId,
        static_cast<std::uint32_t>(std::chrono::milliseconds(kLimit).count()));
  }

  // Lets the device play the list to its end and the end-of-list check take the play down.
  void PlayToTheEnd() {
    device_runs_ = true;
    ASSERT_TRUE(AudioThreadEnds());
    EXPECT_TRUE(platform::WindowTimerRunning(playback::TimerWindow, playback::EndOfListTimer));
    playback::EndOfListCheck();
    EXPECT_EQ(playback::PlayState, playback::Stopped);
    StopFakeOutput();
  }

  // The first `bytes` of every buffer read as zeros.
  static bool BuffersZero(std::int64_t bytes) {
    for (const std::uint8_t* buffer :
         {playing::StagingBuffer, playing::PlayBufferA, playing::PlayBufferB}) {
      for (std::int64_t i = 0; i < bytes; ++i)
        if (buffer[i] != 0) return false;
    }
    return true;
  }

  // Messages shown, as their texts.
  static std::vector<std::u16string> Messages() {
    std::vector<std::u16string> texts;
    for (const auto& box : platform::TakeMessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  // The pauses taken, less the 1 ms turns of event draining.
  static std::vector<std::uint32_t> Sleeps() {
    std::vector<std::uint32_t> sleeps;
    for (std::uint32_t ms : platform::TakeVirtualSleeps())
      if (ms != 1) sleeps.push_back(ms);
    return sleeps;
  }

  std::size_t OutputCallsNamed(const std::string& name) const {
    return OutputCallCount(*output_, name);
  }

  TempFolder folder_;
  FakeDecoder* decoder_ = nullptr;
  FakeOutput* output_ = nullptr;
  Listener listener_;
  std::atomic<bool> device_runs_{true};  // false: the device holds its callbacks back
  bool patient_ = true;
};

}  // namespace nf::test
