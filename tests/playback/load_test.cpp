// Load: five minutes of music at 192 kHz — five one-minute entries, FLAC, WAV and AIFF — played
// through a recording device that the output library paces by its clock, while every processor
// is kept busy by a process of its own at normal priority. The output never runs dry
// (Starved is only set by the end of the data), the output library counts no underrun (on
// this device, a write later than its 80 ms buffer), and the recording is exact. The output
// thread is refused real-time scheduling, as an ordinary user's is where the system grants
// none, and runs at normal priority; the audio thread below it, as always. NF_LONG_TESTS=1: it
// takes about six minutes.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine_libs/orva/orva_exports.h"
#include "tests/engine_libs/orva/orva_linked.h"
#include "tests/playback/real_play.h"

extern char** environ;

namespace nf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRate = 192000;

// One busy process per processor, each a shell loop that never waits, at normal priority.
class BusyProcessors {
 public:
  BusyProcessors() {
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < processors; ++i) {
      char shell[] = "/bin/sh", flag[] = "-c", loop[] = "while :; do :; done";
      char* argv[] = {shell, flag, loop, nullptr};
      pid_t child = 0;
      if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv, environ) == 0)
        children_.push_back(child);
    }
    started_ = std::chrono::steady_clock::now();
  }
  // Ends them; the processor time they took, in seconds (0 once ended).
  double End() {
    double busy = 0;
    for (const pid_t child : children_) {
      kill(child, SIGKILL);
      int status = 0;
      rusage usage{};
      if (wait4(child, &status, 0, &usage) == child)
        busy += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    children_.clear();
    return busy;
  }
  ~BusyProcessors() { End(); }
  std::size_t Count() const { return children_.size(); }
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  }

 private:
  std::vector<pid_t> children_;
  std::chrono::steady_clock::time_point started_;
};

class Load : public RealPlay {};

TEST_F(Load, FiveMinutesAt192kHzOnABusyMachineNeitherRunDryNorUnderrun) {
  if (!LongTestsWanted()) GTEST_SKIP() << "five minutes of music: NF_LONG_TESTS=1";
  // A card that keeps nothing: the library paces it by the clock.
  alsa_.AddRecorded(
      "nf_load", "Nightfold load recorder",
      alsa_.Card({.formats = {"FLOAT_LE"}, .rates = {44100, 48000, 88200, 96000, 176400, 192000}}));
  Begin(LinkedOrva(), /*virtual_clock=*/false);
  ChooseDevice("nf_load");
  constexpr FileKind kinds[] = {FileKind::Flac24, FileKind::Wav24, FileKind::Flac16,
                                FileKind::Aiff24, FileKind::Flac24};
  std::vector<ExpectedEntry> expected;
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    const MusicFile file =
        MakeMusicFile(music_ / ("minute " + std::to_string(i + 1)), kinds[i],
                      std::int64_t{kRate} * 60 + 11 * static_cast<int>(i), kRate, 700 + i);
    expected.push_back({file, 0, file.frames});
    files.push_back(file.path);
  }
  Drop(files);
  ASSERT_EQ(playlist::EntryCount(), 5);

  BusyProcessors busy;
  const std::size_t busy_processes = busy.Count();
  ASSERT_GT(busy_processes, 0u);
  std::optional<CapabilitiesDropped> ordinary_user;
  ordinary_user.emplace(std::vector<int>{CAP_SYS_NICE});  // the output thread inherits it
  const auto play_at = std::chrono::steady_clock::now();
  playback::PlayInput();
  ordinary_user.reset();
  ASSERT_TRUE(playback::PlayActive());
  const bool real_time = orva::OutputThreadRealTime();
  ASSERT_TRUE(PlayUntilStopped(420s)) << "the list plays to its end";
  const double played =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - play_at).count();
  const double wall = busy.Seconds();
  const double busy_seconds = busy.End();
  const std::size_t processors = static_cast<std::size_t>(sysconf(_SC_NPROCESSORS_ONLN));

  EXPECT_FALSE(starved_early_) << starvation_;
  EXPECT_EQ(orva::UnderrunCount(), 0u);
  EXPECT_TRUE(platform::TakeMessageBoxes().empty());
  const RecordingVerdict verdict = CheckRecording(alsa_.RecordingOf("nf_load"), expected);
  EXPECT_TRUE(verdict.exact) << verdict.fault;
  // The load was real: the busy processes had a good part of the machine (which other work
  // may share).
  EXPECT_GT(busy_seconds, 0.25 * wall * static_cast<double>(processors));
  std::printf(
      "load: %.1f s of music at %d Hz played in %.1f s, the output thread %s; %zu busy "
      "processes took %.0f s of processor time in %.0f s on %zu processors; underruns %llu\n",
      static_cast<double>(verdict.music_bytes) / 8 / kRate, kRate, played,
      real_time ? "real-time (the system's limits grant it)" : "at normal priority", busy_processes,
      busy_seconds, wall, processors, static_cast<unsigned long long>(orva::UnderrunCount()));
}

}  // namespace
}  // namespace nf::test
