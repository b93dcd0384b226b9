// main_loop_fixture.h — the main window with its main loop driven turn by turn, and real plays:
// the synthetic decoder behind the loader and a fake device whose callbacks are held back until
// a test lets them come (`device_runs_`), so that a play stays running until a test lets it end.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fake_decoder.h"
#include "tests/support/fake_output.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/internal/main_loop.h"

namespace nf::test {

class MainLoopTest : public MainWindowTest {
 protected:
  static constexpr std::int64_t kTrackBytes = 10 * 44100 * 8;  // ten seconds

  void SetUp() override {
    MainWindowTest::SetUp();
    platform::UseVirtualTimers(true);
    platform::RecordMessageBoxes(true);
    ASSERT_TRUE(playback::AllocatePlayBuffers());
    decoder_ = &BindFakeDecoder();
    output_ = &BindFakeOutput();
    device_runs_ = false;
    output_->may_call = [this] { return device_runs_.load(); };
    playback::SetOutputGain(1.0f);
    playing::ChunkBytes = 64 * 1024;
    ui::EnterMainLoop();
    Pump();
  }
  void TearDown() override {
    device_runs_ = true;
    if (playback::PlayActive() || playback::AudioThreadId != 0) {
      playback::StopPlayback(0);
      playback::ClearPlayState();
    }
    StopFakeOutput();
    platform::RecordMessageBoxes(false);
    platform::UseVirtualTimers(false);
    MainWindowTest::TearDown();
  }

  // Runs the loop's turns until the queue stays empty or the loop ends; true when it ended.
  static bool Pump() {
    for (int idle = 0; idle < 2;) {
      const ui::MainLoopTurn turn = ui::RunMainLoopTurn(0);
      if (turn.ended) return true;
      idle = turn.had_event ? 0 : idle + 1;
    }
    return false;
  }

  // Entries "Track 1", "Track 2", ... of real one-byte files that the synthetic decoder plays.
  void AddTracks(int count) {
    playlist::FixListSampleRate(44100);
    for (int i = 0; i < count; ++i) {
      const int number = static_cast<int>(playlist::Playlist.size()) + 1;
      const std::string name = "Track " + std::to_string(number);
      const std::filesystem::path file = folder_.path() / (name + ".flac");
      std::ofstream(file) << 'x';
      playlist::PlaylistEntry entry;
      entry.FilePath = platform::FromUtf8(file.string());
      entry.Title = entry.DisplayTitle = platform::FromUtf8(name);
      entry.Extension = u"flac";
      entry.SampleRate = 44100;
      entry.LengthBytes = track_bytes_;
      entry.EntryId = playlist::MakeEntryId();
      decoder_->AddTrack(entry.FilePath,
                         {.length = track_bytes_, .seed = static_cast<std::uint64_t>(number)});
      playlist::AppendEntry(entry);
    }
  }

  std::size_t OutputCallsNamed(const std::string& name) const {
    return OutputCallCount(*output_, name);
  }

  TempFolder folder_;
  FakeDecoder* decoder_ = nullptr;
  FakeOutput* output_ = nullptr;
  std::atomic<bool> device_runs_{false};
  std::int64_t track_bytes_ = kTrackBytes;
};

}  // namespace nf::test
