// startup_bench.cpp — how long Nightfold takes from its start to its main loop (the main window up
// at full opacity, the buffers taken, input taken), for a usual start: the libraries deployed
// before, the saved device found again. Each start is a fresh process of this program, timed from
// its creation, which does what the program's own start does, in the same order (only the
// single-copy rule is left out: this file is not named Nightfold), on an X server of its own
// (Xvfb), with the real engine libraries and a null ALSA device. The clock is virtual for the
// specified pauses (the splash's 800 ms, the fade-in, the settling waits), so the time measured
// is the work alone; the pauses are counted apart.
//
//   startup_bench            prints the fastest and the median of several starts
//   startup_bench --start    one start in this process (what the above runs)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "app/app.h"
#include "bench/bench_table.h"
#include "engine/asio_output.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "playback/playback_state.h"
#include "playlist/playlist.h"
#include "tests/desktop/x_server.h"
#include "tests/support/alsa_test_config.h"
#include "tests/support/temp_folder.h"
#include "ui/ui.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Starts = 7;
constexpr const char* BenchDevice = "Bench Device";

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Deploys and binds the engine as the program does, and saves the bench device as the device
// dialog would have: the rates probed now, "Out 1".
bool PrepareFirstStart(const std::u16string& program_folder) {
  nf::app::DeployEngineLibraries();
  nf::app::BindEngineLibraries();  // ends the process with a message when it fails
  const auto& output = nf::engine::asio_output;
  output.Orva_ASIO_SetUnicode(1);
  for (int i = 0; i < nf::ui::MaxListedDevices; ++i) {
    nf::engine::OrvaDeviceInfo info{};
    if (!output.Orva_ASIO_GetDeviceInfo(static_cast<std::uint32_t>(i), &info)) break;
    const std::u16string name =
        info.name ? std::u16string(static_cast<const char16_t*>(info.name)) : u"";
    if (name != nf::platform::FromUtf8(BenchDevice)) continue;
    if (!output.Orva_ASIO_Init(i, nf::engine::OrvaInitProbe)) return false;
    nf::engine::DeviceEntry device;
    device.Name = name;
    nf::ui::ProbeDeviceRates(device);
    output.Orva_ASIO_Free();
    nf::ui::ChooseDevice(device, 0);
    nf::app::ProgramFolder = program_folder;
    nf::platform::UseVirtualClock(true);
    nf::app::SettingsCheckByte = 95;
    nf::app::SaveSettings();
    return true;
  }
  return false;
}

// One start, as StartProgram makes it, timed to the main loop's first wait.
int OneStart(const std::u16string& program_folder) {
  const Clock::time_point start = Clock::now();
  nf::platform::UseVirtualClock(true);
  nf::platform::UseVirtualTimers(true);
  nf::platform::StartPlatform();
  nf::app::RegisterProcedures();
  if (!nf::app::MachinePasses(nf::app::QueryMachine())) return 1;
  nf::app::DeployEngineLibraries();
  nf::app::BindEngineLibraries();
  nf::playback::ResetPlayback();
  nf::playlist::InstallQueries({&nf::playback::PlayActive, [] { return nf::ui::SelectedDevice; }});
  nf::playlist::EmptyPlaylist();

  double to_main_loop = -1;
  bool dialog_shown = false;
  nf::platform::ScriptEventWaits([&] {
    if (nf::platform::WindowExists(nf::ui::DeviceDialog)) dialog_shown = true;
    if (to_main_loop < 0 && nf::platform::WindowExists(nf::ui::MainWindow) &&
        nf::playback::OutputGain == 1.0f) {
      to_main_loop = MsSince(start);
      nf::platform::SimulateWindowChange(nf::ui::MainWindow, nf::platform::EventKind::CloseRequest);
    }
  });
  nf::app::RunLaunchSequenceFrom(program_folder);
  const std::vector<std::uint32_t> sleeps = nf::platform::TakeVirtualSleeps();
  const double pauses = std::accumulate(sleeps.begin(), sleeps.end(), 0.0);
  if (dialog_shown) {
    std::fprintf(stderr, "startup_bench: the saved device was not found again\n");
    return 1;
  }
  std::printf("%.1f %.0f\n", to_main_loop, pauses);
  std::fflush(stdout);
  nf::app::ExitProgram();
}

struct Start {
  double work_ms;    // from the process's creation to the main loop, the pauses not run
  double pauses_ms;  // the specified pauses on the way
};

// Runs `--start` in a fresh process, timing it from its creation to the line it prints once the
// main loop waits (so loading the program and its libraries counts too).
bool TimeOneStart(Start& start) {
  int out[2];
  if (pipe(out) != 0) return false;
  const Clock::time_point spawned = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl("/proc/self/exe", "startup_bench", "--start", nullptr);
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  start.work_ms = MsSince(spawned);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  double in_process = 0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         std::sscanf(line.c_str(), "%lf %lf", &in_process, &start.pauses_ms) == 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const char* program_folder = std::getenv("NF_BENCH_PROGRAM_FOLDER");
  if (mode == "--start" && program_folder)
    return OneStart(nf::platform::FromUtf8(std::string(program_folder) + "/"));

  // The machine as the program finds it on a desktop: a display, a data folder, a device.
  nf::test::XServer server;
  setenv("DISPLAY", server.display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  nf::test::AlsaTestConfig alsa;
  alsa.AddText(std::string("pcm.nf_bench { type null hint { show on description \"") + BenchDevice +
               "\" } }");
  alsa.Write();
  nf::test::TempFolder data, program, state;
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  setenv("NF_BENCH_PROGRAM_FOLDER", program.path().c_str(), 1);
  if (!PrepareFirstStart(nf::platform::FromUtf8(program.path().string() + "/"))) {
    std::fprintf(stderr, "startup_bench: no device \"%s\" to save\n", BenchDevice);
    return 1;
  }

  std::vector<Start> starts(Starts);
  for (Start& start : starts)
    if (!TimeOneStart(start)) {
      std::fprintf(stderr, "startup_bench: a start did not reach the main loop\n");
      return 1;
    }
  std::vector<double> work;
  for (const Start& start : starts) work.push_back(start.work_ms);
  std::sort(work.begin(), work.end());
  std::printf(
      "start to the main loop (window up, buffers taken), %d starts in fresh processes:\n"
      "  work: fastest %.0f ms, median %.0f ms, slowest %.0f ms; specified pauses %.0f ms\n",
      Starts, work.front(), work[work.size() / 2], work.back(), starts.front().pauses_ms);
  nf::bench::AppendTableRow(
      "start to the main window, ready for input (median of " + std::to_string(Starts) + " starts)",
      nf::bench::Figure(work[work.size() / 2]) + " ms + " +
          nf::bench::Figure(starts.front().pauses_ms) + " ms specified pauses");
  return 0;
}
