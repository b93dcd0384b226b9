// Faults during a play, through the real libraries and recording ALSA devices, each with a clear
// outcome and nothing hung: a file deleted or made unreadable before the play reaches it (the
// audio already decoded plays out, then the play stops by itself, without a message), and a
// device that fails while it plays, paused or not, even after the last data was decoded (the
// play stops with the engine's message within a tick, and a later play on a good device plays
// the whole list). The program's pauses run on the virtual clock; the music in real time.
#include <gtest/gtest.h>
#include <linux/capability.h>

#include <optional>

#include "tests/engine_libs/orva/orva_binding.h"
#include "tests/playback/real_play.h"

namespace nf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRate = 48000;

class PlaybackFaults : public RealPlay {
 protected:
  // `count` entries of 1.3 s, alternately FLAC and WAV, dropped on the window.
  void MakeList(int count) {
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
      const MusicFile file =
          MakeMusicFile(music_ / ("entry " + std::to_string(i + 1)),
                        i % 2 == 0 ? FileKind::Flac24 : FileKind::Wav16, 62'400 + 7 * i, kRate,
                        500 + static_cast<std::uint64_t>(i));
      expected_.push_back({file, 0, file.frames});
      files.push_back(file.path);
    }
    Drop(files);
    ASSERT_EQ(playlist::EntryCount(), count);
  }

  std::vector<ExpectedEntry> expected_;
};

// The first fill holds two seconds and the second four more: the sixth entry, from 6.5 s on,
// is opened only once the output has played the first chunk, well after Play has returned.
TEST_F(PlaybackFaults, AFileGoneOrUnreadableWhenItsTurnComesEndsThePlayAfterTheDecodedAudio) {
  alsa_.AddRecorded("nf_gone", "Nightfold deleted", AlsaTestConfig::NullDevice("FL,FR"));
  alsa_.AddRecorded("nf_locked", "Nightfold unreadable", AlsaTestConfig::NullDevice("FL,FR"));
  Begin(LoadOrva(), /*virtual_clock=*/true);
  ChooseDevice("nf_gone");  // before the intake: the device limits the rates taken
  MakeList(8);
  struct Case {
    const char* device;
    bool deleted;  // else made unreadable
  };
  for (const auto [device, deleted] : {Case{"nf_gone", true}, Case{"nf_locked", false}}) {
    SCOPED_TRACE(device);
    ChooseDevice(device);
    playlist::SetCurrentIndex(0);
    const fs::path faulty = expected_[5].file.path;
    const fs::path kept = music_ / "kept";
    fs::copy_file(faulty, kept, fs::copy_options::overwrite_existing);
    // Root reads any file: the audio thread (started by Play) is made to heed the file's mode.
    std::optional<CapabilitiesDropped> modes;
    if (!deleted) modes.emplace(std::vector<int>{CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH});

    const auto play_at = std::chrono::steady_clock::now();
    playback::PlayInput();
    ASSERT_TRUE(playback::PlayActive());
    if (deleted)
      fs::remove(faulty);
    else
      fs::permissions(faulty, fs::perms::none);
    ASSERT_TRUE(PlayUntilStopped(30s)) << "the play ends by itself";
    const double played =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - play_at).count();
    modes.reset();
    fs::remove(faulty);
    fs::rename(kept, faulty);

    EXPECT_FALSE(starved_early_) << starvation_;
    EXPECT_TRUE(platform::TakeMessageBoxes().empty()) << "an unreadable file is passed in silence";
    EXPECT_EQ(playback::PlayState, playback::Stopped);
    EXPECT_EQ(playback::PlayLit, 0);
    const std::vector<ExpectedEntry> decoded(expected_.begin(), expected_.begin() + 5);
    const RecordingVerdict verdict = CheckRecording(alsa_.RecordingOf(device), decoded);
    EXPECT_TRUE(verdict.exact) << verdict.fault;
    std::printf("%s: 5 of 8 entries (6.5 s) played, stopped after %.1f s\n",
                deleted ? "deleted" : "unreadable", played);
  }
}

// The fake card is unplugged after so many frames: its writes fail past recovery and the output
// thread ends. Without a look at the output, the play would stay "playing" for ever.
TEST_F(PlaybackFaults, ADeviceThatFailsDuringThePlayStopsItWithAMessageAndTheProgramPlaysOn) {
  struct Case {
    const char* device;
    long vanish_after;  // frames
    bool paused;
  };
  // The list is 7.8 s: fills of 2 and 4 s before the output has played 2 s, then the rest.
  const Case cases[] = {
      {"nf_at_once", 0, false},              // fails once its buffer is full and it starts
      {"nf_playing", kRate * 3 / 2, false},  // while the third fill waits for its turn
      {"nf_paused", kRate * 3 / 2, true},    // paused: the output writes silence and fails
      {"nf_draining", kRate * 7, false},     // after the last data was decoded
  };
  for (const Case& c : cases)
    alsa_.AddRecorded(c.device, c.device,
                      alsa_.Card({.formats = {"FLOAT_LE"},
                                  .rates = {44100, 48000, 88200, 96000},
                                  .vanish_after = c.vanish_after}));
  alsa_.AddRecorded("nf_good", "Nightfold good", AlsaTestConfig::NullDevice("FL,FR"));
  Begin(LoadOrva(), /*virtual_clock=*/true);
  ChooseDevice("nf_good");
  MakeList(6);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    ChooseDevice(c.device);
    playlist::SetCurrentIndex(0);
    const auto play_at = std::chrono::steady_clock::now();
    playback::PlayInput();
    ASSERT_TRUE(playback::PlayActive());
    if (c.paused) playback::SpaceInput();
    ASSERT_TRUE(PlayUntilStopped(20s)) << "the play does not hang";
    const double stopped =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - play_at).count();
    const std::vector<platform::MessageBoxRecord> boxes = platform::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Error");
    EXPECT_EQ(boxes[0].text, u"Can't find a free/valid driver");
    EXPECT_EQ(boxes[0].style, platform::MessageIconError);
    EXPECT_EQ(playback::PlayState, playback::Stopped);
    EXPECT_EQ(playback::Paused, 0);
    EXPECT_EQ(playback::PlayLit, 0);
    EXPECT_EQ(playback::AudioThreadId, 0u);
    EXPECT_EQ(engine::asio_output.Orva_ASIO_IsStarted(), 0);
    // What reached the card before it failed is the music from its start (silence while paused).
    const RecordingVerdict verdict = CheckRecording(alsa_.RecordingOf(c.device), expected_);
    if (!c.paused) {
      EXPECT_TRUE(verdict.prefix) << verdict.fault;
    }
    std::printf("%s: failed after %ld frames; the play stopped %.1f s after Play\n", c.device,
                c.vanish_after, stopped);
  }

  // The program stays usable: the whole list plays on a good device.
  ChooseDevice("nf_good");
  playlist::SetCurrentIndex(0);
  playback::PlayInput();
  ASSERT_TRUE(playback::PlayActive());
  ASSERT_TRUE(PlayUntilStopped(20s));
  EXPECT_TRUE(platform::TakeMessageBoxes().empty());
  EXPECT_FALSE(starved_early_) << starvation_;
  const RecordingVerdict verdict = CheckRecording(alsa_.RecordingOf("nf_good"), expected_);
  EXPECT_TRUE(verdict.exact) << verdict.fault;
}

}  // namespace
}  // namespace nf::test
