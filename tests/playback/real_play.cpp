// real_play.cpp — the whole playback side on the tests' own devices, and the music it plays.
#include "tests/playback/real_play.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "engine/asio_output.h"
#include "platform/testing.h"
#include "playback/playback_state.h"
#include "playlist/playlist.h"
#include "tests/engine_libs/orva/orva_test_kit.h"
#include "tests/support/decoder_fixtures.h"
#include "tests/support/decoder_libraries.h"
#include "ui/ui.h"

namespace nf::test {
namespace fs = std::filesystem;

// --- Music -------------------------------------------------------------------------------------

MusicFile MakeMusicFile(const fs::path& stem, FileKind kind, std::int64_t frames, int rate,
                        std::uint64_t seed) {
  // Each FileKind has one recipe giving channels, bit depth, extension and the sox output options;
  // a null sox_output sends the file to the flac encoder instead, and that choice also sets
  // MusicFile::flac.
  struct Recipe {
    FileKind kind;
    int channels;
    int bits;
    const char* extension;
    const char* sox_output;  // nullptr: the flac encoder
  };
  static constexpr Recipe kRecipes[] = {
      {FileKind::Flac16, 2, 16, ".flac", nullptr},
      {FileKind::Flac24, 2, 24, ".flac", nullptr},
      {FileKind::Wav16, 2, 16, ".wav", "-t wav -e signed-integer -b 16"},
      {FileKind::Wav24, 2, 24, ".WAV", "-t wav -e signed-integer -b 24"},
      {FileKind::Aiff16, 2, 16, ".aiff", "-t aiff -e signed-integer -b 16"},
      {FileKind::Aiff24, 2, 24, ".aif", "-t aiff -e signed-integer -b 24"},
      {FileKind::MonoWav16, 1, 16, ".wav", "-t wav -e signed-integer -b 16"},
      {FileKind::MonoFlac24, 1, 24, ".flac", nullptr},
  };
  // A kind missing from the table falls back to the first recipe, 16-bit stereo FLAC; each kind
  // appears once, so the loop finds at most one match.
  const Recipe* recipe = &kRecipes[0];
  for (const Recipe& r : kRecipes)
    if (r.kind == kind) recipe = &r;
  MusicFile file;
  // The extension is appended to the whole stem rather than replacing one, so a stem such as "file
  // 1" becomes "file 1.flac" and any dot in the stem is kept.
  file.path = fs::path(stem.string() + recipe->extension);
  file.channels = recipe->channels;
  file.bits = recipe->bits;
  file.flac = recipe->sox_output == nullptr;
  file.frames = frames;
  const SignalFormat format{recipe->channels, recipe->bits, rate};
  const std::vector<std::int32_t> signal = SeededSignal(frames, file.channels, file.bits, seed);
  const bool made = file.flac ? MakeWithFlac(signal, format, file.path)
                              : MakeWithSox(signal, format, file.path, recipe->sox_output);
  EXPECT_TRUE(made) << file.path;
  // The encoders leave the raw signal beside the file, named after the file's full path.
  fs::remove(fs::path(file.path.string() + ".signal.raw"));  // only the file is kept
  return file;
}

// Turns mm:ss:ff into frames using whole frames per CUE frame, r / 75: at 44100, 01:02:30 gives 62
// * 44100 + 30 * 588 = 2751840. The division is exact for 44100 and 384000, but it truncates for
// rates that are not a multiple of 75.
std::int64_t CueFrames(int minutes, int seconds, int cue_frames, int rate) {
  const std::int64_t r = rate;
  return (std::int64_t{minutes} * 60 + seconds) * r + std::int64_t{cue_frames} * (r / 75);
}

// Splits a count of 75ths into minutes, seconds and the remainder: 4655 gives 62 s and 5 over, so
// "01:02:05". Minutes above 99 only widen the text, which still fits in the 16 bytes.
std::string CueTime(std::int64_t cue_frames_total) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(cue_frames_total / 75 / 60),
                static_cast<int>(cue_frames_total / 75 % 60),
                static_cast<int>(cue_frames_total % 75));
  return text;
}

namespace {

// The independent decoding of a whole file, kept for the file's next entry (a sheet's tracks
// follow each other).
class References {
 public:
  // Keeps one decoding, keyed by path, and decodes again only when the path changes, so
  // consecutive tracks of a sheet share it. The returned reference stays valid until a call with a
  // different file. The tool's raw side file is removed once it has been read.
  const std::vector<float>& Of(const MusicFile& file) {
    if (file.path != path_) {
      path_ = file.path;
      samples_ = file.flac ? FlacToolStereoFloat(file.path, file.channels, file.bits)
                           : SoxStereoFloat(file.path, file.channels);
      fs::remove(fs::path(file.path.string() + (file.flac ? ".flac.raw" : ".sox.raw")));
    }
    return samples_;
  }

 private:
  fs::path path_;
  std::vector<float> samples_;
};

// Entries are numbered from 1 in messages, though they are indexed from 0.
std::string Describe(std::size_t index, const ExpectedEntry& entry) {
  return "entry " + std::to_string(index + 1) + " (" + entry.file.path.filename().string() +
         ", frames " + std::to_string(entry.from_frame) + " to " + std::to_string(entry.to_frame) +
         ")";
}

}  // namespace

// Walks the entries in order, reading each one's stereo float samples from the recording straight
// after the previous entry's. It stops at the first mismatch, short read or bad reference; past
// the last entry it requires zero bytes only.
RecordingVerdict CheckRecording(const fs::path& recording,
                                const std::vector<ExpectedEntry>& entries) {
  RecordingVerdict verdict;
  std::ifstream in(recording, std::ios::binary);
  std::error_code error;
  // Uses the error_code overload, so a missing recording gives -1 here, since uintmax_t(-1) is
  // cast to a signed value, and no exception.
  verdict.recorded_bytes = static_cast<std::int64_t>(fs::file_size(recording, error));
  References references;
  std::vector<float> recorded;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ExpectedEntry& entry = entries[i];
    const std::vector<float>& whole = references.Of(entry.file);
    const std::int64_t to = entry.to_frame < 0 ? entry.file.frames : entry.to_frame;
    // A reference must hold exactly frames * 2 floats, being stereo; otherwise every offset
    // computed from it would be wrong, so the check stops here.
    if (static_cast<std::int64_t>(whole.size()) != entry.file.frames * 2) {
      verdict.fault = "the reference of " + Describe(i, entry) + " has " +
                      std::to_string(whole.size() / 2) + " frames";
      return verdict;
    }
    // Counts floats, not frames: frames 0 to 1000 give 2000 floats, that is 8000 bytes of the
    // recording.
    const auto count = static_cast<std::size_t>((to - entry.from_frame) * 2);
    recorded.resize(count);
    in.read(reinterpret_cast<char*>(recorded.data()),
            static_cast<std::streamsize>(count * sizeof(float)));
    // gcount is below the request when the recording ends inside this entry; only the samples
    // actually read are compared.
    const auto got = static_cast<std::size_t>(in.gcount()) / sizeof(float);
    const float* expected = whole.data() + entry.from_frame * 2;
    for (std::size_t s = 0; s < got; ++s) {
      // Compares bit patterns, not float values: -0.0 against 0.0 counts as a difference, and a
      // NaN matches an identical NaN.
      if (std::bit_cast<std::uint32_t>(recorded[s]) == std::bit_cast<std::uint32_t>(expected[s]))
        continue;
      char values[96];
      std::snprintf(values, sizeof values, ": recorded %.9g, expected %.9g",
                    static_cast<double>(recorded[s]), static_cast<double>(expected[s]));
      // The byte position is the music matched so far plus this entry's offset: sample 3 after
      // 8000 matched bytes is byte 8012.
      verdict.fault = Describe(i, entry) + " differs at its frame " + std::to_string(s / 2) +
                      " (recording byte " +
                      std::to_string(verdict.music_bytes + std::int64_t(s * sizeof(float))) + ")" +
                      values;
      return verdict;
    }
    verdict.music_bytes += static_cast<std::int64_t>(got * sizeof(float));
    // A recording that stops early is still a correct prefix: prefix is set, but exact stays
    // false.
    if (got < count) {
      verdict.prefix = true;
      verdict.fault = "the recording ends inside " + Describe(i, entry) + ", " +
                      std::to_string(got / 2) + " of its frames in";
      return verdict;
    }
  }
  // Only silence after the music.
  std::vector<char> rest(1 << 20);
  // Scans the rest in 1 MiB pieces, counting byte positions on from where the music ended.
  std::int64_t at = verdict.music_bytes;
  // The last partial piece fails read() but still has gcount() > 0, so it is checked too; the loop
  // ends when nothing more comes.
  while (in.read(rest.data(), static_cast<std::streamsize>(rest.size())) || in.gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    for (std::size_t b = 0; b < got; ++b)
      if (rest[b] != 0) {
        verdict.fault = "sound after the music, at recording byte " +
                        std::to_string(at + static_cast<std::int64_t>(b));
        return verdict;
      }
    at += static_cast<std::int64_t>(got);
  }
  verdict.exact = verdict.prefix = true;
  return verdict;
}

// Only the exact value "1" asks for the long tests; "true", "yes" or an empty value do not.
bool LongTestsWanted() {
  const char* wanted = std::getenv("NF_LONG_TESTS");
  return wanted != nullptr && std::string(wanted) == "1";
}

namespace {

// Version 3 of the header uses two data records, one for capabilities 0 to 31 and one for 32 to
// 63, which is why the data arrays below have two entries.
__user_cap_header_struct CapabilityHeader() {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  return header;
}

}  // namespace

CapabilitiesDropped::CapabilitiesDropped(const std::vector<int>& capabilities) {
  __user_cap_header_struct header = CapabilityHeader();
  __user_cap_data_struct data[2]{};
  static_assert(sizeof data == sizeof saved_);
  // If capget fails, nothing is saved and changed_ stays false, so the destructor does nothing.
  if (syscall(SYS_capget, &header, data) != 0) return;
  std::memcpy(saved_, data, sizeof data);
  bool held = false;
  for (const int capability : capabilities) {
    // Capability 33 falls in data[1], bit 1. Only the effective set is cleared; permitted is kept
    // so the saved set can be restored.
    const std::uint32_t bit = 1u << (capability % 32);
    held = held || (data[capability / 32].effective & bit) != 0;
    data[capability / 32].effective &= ~bit;
  }
  // capset is called only when at least one requested capability was actually held, and changed_
  // records only a successful change.
  changed_ = held && syscall(SYS_capset, &header, data) == 0;
}

// Restores all three sets as saved; a failing capset is not reported.
CapabilitiesDropped::~CapabilitiesDropped() {
  if (!changed_) return;
  __user_cap_header_struct header = CapabilityHeader();
  __user_cap_data_struct data[2]{};
  std::memcpy(data, saved_, sizeof data);
  syscall(SYS_capset, &header, data);
}

// --- The play ----------------------------------------------------------------------------------

void RealPlay::SetUp() {
  MainWindowTest::SetUp();
  platform::RecordMessageBoxes(true);
}

// Stops any play that is still running before the output library is freed and the window fixture
// is torn down.
void RealPlay::TearDown() {
  if (playback::PlayActive()) {
    playback::StopPlayback(0);
    playback::ClearPlayState();
  }
  // The pointer is null when Begin never bound an output.
  if (engine::asio_output.Orva_ASIO_Free) engine::asio_output.Orva_ASIO_Free();
  platform::RecordMessageBoxes(false);
  MainWindowTest::TearDown();
}

// Order matters: the ALSA configuration must exist before the output library is bound and opens
// devices, and the buffers are allocated before any play.
void RealPlay::Begin(const engine::AsioOutput& output, bool virtual_clock) {
  alsa_.Write();
  engine::asio_output = output;
  ASSERT_NE(engine::asio_output.Orva_ASIO_Init, nullptr);
  engine::asio_output.Orva_ASIO_SetUnicode(1);  // as at start-up: names come back as UTF-16
  RealDecoder();
  platform::UseVirtualClock(virtual_clock);
  ASSERT_TRUE(playback::AllocatePlayBuffers());
  playback::SetOutputGain(1.0f);
  // As the program installs them: the list asks whether a play runs, and which device limits
  // the rates it takes.
  playlist::InstallQueries({&playback::PlayActive, [] { return ui::SelectedDevice; }});
}

// The device is opened in probe mode only while its rates and output pairs are probed, then freed,
// so that ui::ChooseDevice starts from a closed device and picks pair 0.
void RealPlay::ChooseDevice(const std::string& driver) {
  const auto& orva = engine::asio_output;
  const int index = DeviceIndex(orva, driver);
  ASSERT_GE(index, 0) << driver;
  engine::OrvaDeviceInfo info{};
  ASSERT_TRUE(orva.Orva_ASIO_GetDeviceInfo(static_cast<std::uint32_t>(index), &info));
  engine::DeviceEntry entry;
  // The name comes back as UTF-16 because Begin called SetUnicode(1).
  entry.Name = static_cast<const char16_t*>(info.name);
  ASSERT_TRUE(orva.Orva_ASIO_Init(index, engine::OrvaInitProbe)) << driver;
  ui::ProbeDeviceRates(entry);
  ui::ProbeOutputPairs(entry);
  orva.Orva_ASIO_Free();
  entry.Index = static_cast<std::int8_t>(index);
  ui::ChooseDevice(entry, 0);
}

// Waits, up to 120 s, until Dispatch has counted one drop more than before, so an earlier drop
// cannot satisfy the wait.
void RealPlay::Drop(const std::vector<fs::path>& files) {
  std::vector<std::u16string> names;
  for (const fs::path& file : files) names.push_back(platform::FromUtf8(file.string()));
  const int before = drops_handled_;
  platform::SimulateDrop(ui::MainWindow, names);
  ASSERT_TRUE(RunEvents([&] { return drops_handled_ > before; }, std::chrono::seconds(120)));
}

// Events for other windows are dropped. The now-playing tick runs only while a play is active; the
// end-of-list check runs on every one of its timer events.
void RealPlay::Dispatch(const platform::Event& event) {
  if (event.window != ui::MainWindow) return;
  if (event.kind == platform::EventKind::Drop) {
    playlist::DropHandler(event.dropped);
    ++drops_handled_;
  } else if (event.kind == platform::EventKind::Timer) {
    if (event.timer == playback::NowPlayingTimer && playback::PlayActive()) ui::NowPlayingTick();
    if (event.timer == playback::EndOfListTimer) playback::EndOfListCheck();
  }
}

// done is tested before the deadline on every turn, so a condition already true returns true at
// once. Each turn waits at most WaitEvent(5) for one event and dispatches it.
bool RealPlay::RunEvents(const std::function<bool()>& done, std::chrono::milliseconds limit,
                         const std::function<void()>& each_turn) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    if (each_turn) each_turn();
    if (const std::optional<platform::Event> event = platform::WaitEvent(5)) Dispatch(*event);
  }
  return true;
}

// The callback runs dry at the end of every play: once both buffers are used up after all data
// was decoded. Any other time is a starvation.
void RealPlay::WatchStarvation() {
  // Only the first early starvation is recorded; a zero Starved count means the output has not run
  // dry.
  if (starved_early_ || playback::Starved.load() == 0) return;
  const bool fed = playback::FeedState.load() == 2;
  // Used up means that in both buffers the read position has reached the fill position.
  const bool used_up = playback::FillA.load() <= playback::ReadA.load() &&
                       playback::FillB.load() <= playback::ReadB.load();
  if (fed && used_up) return;
  starved_early_ = true;
  starvation_ = "the output ran dry with FeedState " + std::to_string(playback::FeedState.load()) +
                ", A " + std::to_string(playback::ReadA.load()) + " of " +
                std::to_string(playback::FillA.load()) + ", B " +
                std::to_string(playback::ReadB.load()) + " of " +
                std::to_string(playback::FillB.load()) + " bytes read";
}

// Passing WatchStarvation as each_turn checks for starvation once per event-loop turn for the
// whole play.
bool RealPlay::PlayUntilStopped(std::chrono::milliseconds limit) {
  return RunEvents([] { return !playback::PlayActive(); }, limit, [this] { WatchStarvation(); });
}

}  // namespace nf::test
