// real_play.h — the playback side played as a user plays it, for the soak, load and fault tests:
// the main window on the offscreen display with its painters installed, the real decoder
// libraries, the output library over the test's own recording ALSA devices, the device chosen
// as the device dialog chooses one (its rates probed), files dropped on the window and taken in
// by the drop route, and the window's events handed to their handlers as the event loop hands
// them: the drop to the intake, timer 117 to the now-playing tick while a play runs, timer 119
// to the end-of-list check. The music is made by sox and the flac encoder, and what the
// recording must hold is their own decoding of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/asio_output.h"
#include "platform/platform.h"
#include "tests/support/alsa_test_config.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/main_window_fixture.h"

namespace nf::test {

// --- Music -------------------------------------------------------------------------------------

enum class FileKind { Flac16, Flac24, Wav16, Wav24, Aiff16, Aiff24, MonoWav16, MonoFlac24 };

struct MusicFile {
  std::filesystem::path path;
  int channels = 2;
  int bits = 16;
  bool flac = false;
  std::int64_t frames = 0;
};

// Writes `frames` frames of a seeded signal at `rate` as `kind`: FLAC by the flac encoder, the
// rest by sox. The extension is added to `stem`. Fails the test when the tool fails.
MusicFile MakeMusicFile(const std::filesystem::path& stem, FileKind kind, std::int64_t frames,
                        int rate, std::uint64_t seed);

// What one entry must sound like: frames [from, to) of a file as the flac tool or sox decodes
// it (to_frame -1: to the file's end).
struct ExpectedEntry {
  MusicFile file;
  std::int64_t from_frame = 0;
  std::int64_t to_frame = -1;
};

// A CUE time "mm:ss:ff" as a frame count at `rate`, in 64 bits: 75 CUE frames a second.
std::int64_t CueFrames(int minutes, int seconds, int cue_frames, int rate);
std::string CueTime(std::int64_t cue_frames_total);  // 75ths of a second as "mm:ss:ff"

// The recording against the entries, in order, one after the other, then silence. It is read
// from the file a piece at a time, and each entry's reference decoded when it is reached, so
// that minutes of music at a high rate never sit in memory whole.
struct RecordingVerdict {
  bool exact = false;            // all of the music, then only silence
  bool prefix = false;           // what was recorded is the music from its start, ending anywhere
  std::string fault;             // where and how it first falls short; empty when exact
  std::int64_t music_bytes = 0;  // of the entries, as far as the recording matched them
  std::int64_t recorded_bytes = 0;  // the recording's size
};
RecordingVerdict CheckRecording(const std::filesystem::path& recording,
                                const std::vector<ExpectedEntry>& entries);

// NF_LONG_TESTS=1 (scripts/test --long) asks for the tests that take minutes.
bool LongTestsWanted();

// While it lives, the calling thread lacks the given capabilities (CAP_...) in its effective
// set, and so do the threads it starts meanwhile, which inherit the set: a test running as root
// has files read as their modes say (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) or has its output
// thread refused real-time scheduling as an ordinary user's is (CAP_SYS_NICE). Nothing to do
// for a user who lacks them anyway.
class CapabilitiesDropped {
 public:
  explicit CapabilitiesDropped(const std::vector<int>& capabilities);
  ~CapabilitiesDropped();
  CapabilitiesDropped(const CapabilitiesDropped&) = delete;
  CapabilitiesDropped& operator=(const CapabilitiesDropped&) = delete;

 private:
  std::uint32_t saved_[6] = {};  // the kernel's two data records: effective, permitted, inheritable
  bool changed_ = false;
};

// --- The play ----------------------------------------------------------------------------------

class RealPlay : public MainWindowTest {
 protected:
  // Before SetUp (in the test's constructor) or at the start of the test, before Begin: the
  // devices the test plays on (alsa_.AddRecorded ...).
  void SetUp() override;
  void TearDown() override;

  // Writes the ALSA configuration, binds `output` (the output library loaded as the program
  // loads it, LoadOrva, or its parts linked into the test, LinkedOrva, whose counts a test can
  // read) and the real decoder, and takes the buffers. `virtual_clock` false: the program's
  // pauses take their real time, as they do for a user.
  void Begin(const engine::AsioOutput& output, bool virtual_clock);
  // Chooses the device whose ALSA name is `driver`, as the device dialog does: probed for its
  // rates and pairs, then chosen with its first pair.
  void ChooseDevice(const std::string& driver);

  // Drops `files` on the window in one drop and takes the events until the drop route has
  // handled it.
  void Drop(const std::vector<std::filesystem::path>& files);

  // Takes the window's events as the event loop does until `done` holds; false after `limit`
  // (real time). `each_turn` runs before every wait.
  bool RunEvents(const std::function<bool()>& done, std::chrono::milliseconds limit,
                 const std::function<void()>& each_turn = {});
  // Plays from the current entry until the play has ended by itself (the end of the list, a
  // failure); false after `limit`. Watches that the output ran dry only at the end of the data.
  bool PlayUntilStopped(std::chrono::milliseconds limit);

  // Whether the callback was seen running dry before the end of the data, and where.
  bool starved_early_ = false;
  std::string starvation_;

  AlsaTestConfig alsa_;
  TempFolder music_;

 private:
  void Dispatch(const platform::Event& event);
  void WatchStarvation();
  int drops_handled_ = 0;
};

}  // namespace nf::test
