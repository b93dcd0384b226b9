// Nightfold on a machine that refuses it something at start: a program folder it may not write
// to (the device chosen cannot be kept, and the run goes on with it), a data folder it may not
// write to that already holds its libraries (it runs on them), and too little address space for
// its playback buffers (it says so and ends with code 0). Each case ends by itself or by the
// user's hand within a time limit; none may hang. Root is held to the permissions like anyone.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktop/desktop_fixture.h"
#include "ui/ui.h"

namespace nf::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kPlayBufferBytes = 553'528'320;  // each of the three
constexpr platform::Size kMainWindowSize{ui::MainWindowWidth, ui::MainWindowHeight};
const ChildLimits kReadOnlyBindsRoot{.address_space_bytes = std::nullopt,
                                     .permissions_bind_root = true};

// Read-only folders for the case, writable again when it ends (so that they can be removed).
class ReadOnlyFolders {
 public:
  explicit ReadOnlyFolders(std::vector<fs::path> folders) : folders_(std::move(folders)) {
    for (const fs::path& folder : folders_)
      fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  }
  ~ReadOnlyFolders() {
    for (const fs::path& folder : folders_) fs::permissions(folder, fs::perms::owner_all);
  }
  ReadOnlyFolders(const ReadOnlyFolders&) = delete;
  ReadOnlyFolders& operator=(const ReadOnlyFolders&) = delete;

 private:
  std::vector<fs::path> folders_;
};

// The address space a process has reserved (VmSize), in bytes; 0 when it cannot be read.
std::uint64_t AddressSpace(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

class NightfoldFaults : public DesktopTest {
 protected:
  // The first start's device dialog: a click on "Desktop Stereo A" (the row after ALSA's null).
  void ChooseStereoA(ChildProcess& nightfold) {
    const XWindow dialog =
        desktop().WaitForWindow({.pid = nightfold.pid(), .title = "audio device"}, 20000ms);
    desktop().Click(dialog, {100, 60 + 32 * 1 + 11});
  }
  XWindow WaitForMainWindow(ChildProcess& nightfold) {
    return desktop().WaitForWindow(
        {.pid = nightfold.pid(), .title = "Nightfold", .size = kMainWindowSize}, 20000ms);
  }
  // Closes the main window as a window manager does, again until the copy ends: what arrives
  // while the window fades in is dropped, and the main loop's start shows nowhere outside.
  int CloseUntilEnded(ChildProcess& copy, const XWindow& window) {
    for (int i = 0; i < 100; ++i) {
      try {
        desktop().CloseAsWindowManager(window);
      } catch (const HarnessError&) {
        // The window is going with the process, which the last close ended: fine.
        if (!copy.WaitExit(5000ms)) throw;
      }
      if (copy.WaitExit(200ms)) break;
    }
    return WaitForExit(copy);
  }
  // A run that chooses Stereo A, reaches the main window and is closed: the libraries are
  // deployed and the choice saved.
  void RunOnceAndChoose() {
    ChildProcess& first = StartNightfold();
    ChooseStereoA(first);
    ASSERT_EQ(CloseUntilEnded(first, WaitForMainWindow(first)), 0) << first.Output();
    ASSERT_TRUE(fs::exists(SettingsFile()));
  }
  // Waits until the copy has printed `text`; false when it has not within the limit.
  static bool WaitForOutput(ChildProcess& copy, const std::string& text) {
    for (int i = 0; i < 2000; ++i) {
      if (copy.Output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

TEST_F(NightfoldFaults, AReadOnlyProgramFolderKeepsNoChoiceAndTheRunGoesOnWithIt) {
  const fs::path tone = folder() / "tone.wav";
  ASSERT_EQ(RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone.string(), "synth",
                     "0.5", "sine", "440"},
                    {})
                .exit_code,
            0);
  const ReadOnlyFolders locked({ProgramFolder()});
  ChildProcess& nightfold = StartNightfold(kReadOnlyBindsRoot);
  ChooseStereoA(nightfold);
  const XWindow window = WaitForMainWindow(nightfold);

  // Nothing kept, no message: only the log says why.
  EXPECT_FALSE(fs::exists(SettingsFile()));
  EXPECT_TRUE(WaitForOutput(nightfold, "app: SaveSettings: " + SettingsFile().string() +
                                           " could not be written (create temporary file: "
                                           "Permission denied); the device chosen is kept"))
      << nightfold.Output();
  EXPECT_TRUE(desktop().Windows(nightfold.pid()).size() == 1) << "no message box";

  // The device just chosen plays. What arrives while the window fades in is dropped, and the
  // moment its main loop starts shows nowhere outside, so the drop and Play are tried again
  // until the tone is heard.
  bool heard = false;
  for (int attempt = 0; attempt < 4 && !heard; ++attempt) {
    const ToolRun drop = desktop().Drop(window, {tone});
    ASSERT_EQ(drop.exit_code, 0) << drop.output;
    // Elsewhere each time: xdotool's synced move waits for a motion that never comes when the
    // pointer is already there.
    desktop().Click(window, {20 + attempt, 20});
    desktop().Key({"space"});
    for (int i = 0; i < 500 && !heard; ++i) {
      const std::vector<unsigned char> recorded = Recording(kStereoA);
      heard = recorded.size() >= 22050 * 4 &&
              std::any_of(recorded.begin(), recorded.end(), [](unsigned char b) { return b != 0; });
      if (!heard) std::this_thread::sleep_for(10ms);
    }
  }
  EXPECT_TRUE(heard) << "the tone reached Desktop Stereo A";
  EXPECT_EQ(CloseUntilEnded(nightfold, window), 0) << nightfold.Output();
}

TEST_F(NightfoldFaults, AReadOnlyDataFolderHoldingIntactLibrariesRunsOnThem) {
  RunOnceAndChoose();
  const auto written_at = fs::last_write_time(EngineFolder() / "orvo.dll");
  const ReadOnlyFolders locked({DataFolder(), DataFolder() / "Vantril", EngineFolder()});
  ChildProcess& nightfold = StartNightfold(kReadOnlyBindsRoot);
  // The saved device is found again: no dialog, the main window.
  EXPECT_EQ(CloseUntilEnded(nightfold, WaitForMainWindow(nightfold)), 0);
  EXPECT_EQ(nightfold.Output(), "") << "nothing to say, nothing to log";
  EXPECT_EQ(fs::last_write_time(EngineFolder() / "orvo.dll"), written_at);
}

TEST_F(NightfoldFaults, BuffersThatCannotBeHadAreReportedAndTheProgramEndsWithCodeZero) {
  if (SanitizerReservesAddressSpace())
    GTEST_SKIP() << "a sanitizer build reserves terabytes of address space at start; the "
                    "release build runs this case";
  // How much address space the program takes with its three buffers, in a run like the next.
  ChildProcess& first = StartNightfold();
  ChooseStereoA(first);
  const XWindow first_window = WaitForMainWindow(first);
  std::uint64_t whole = 0;
  for (int i = 0; i < 2000 && whole < 3 * kPlayBufferBytes; ++i) {
    std::this_thread::sleep_for(10ms);
    whole = AddressSpace(first.pid());
  }
  ASSERT_GE(whole, 3 * kPlayBufferBytes) << "the buffers were taken";
  ASSERT_EQ(CloseUntilEnded(first, first_window), 0) << first.Output();

  // One buffer short of that: the saved device is found again, the main window fades in, and
  // the buffers cannot be had.
  ChildProcess& nightfold = StartNightfold(
      {.address_space_bytes = whole - kPlayBufferBytes, .permissions_bind_root = false});
  // Where the display can show a message box, the user reads it and presses Enter (the box may
  // belong to a helper process: any window of that title on this display); where it cannot,
  // the text goes to standard error. Either way the program then ends by itself.
  bool box_shown = false;
  auto next_press = std::chrono::steady_clock::now();
  for (int i = 0; i < 3000 && nightfold.Running(); ++i) {
    for (const XWindow& window : desktop().Windows()) {
      if (window.title != "System" || std::chrono::steady_clock::now() < next_press) continue;
      box_shown = true;
      desktop().Focus(window);  // as a window manager gives a new box the keyboard
      desktop().Key({"Return"});
      next_press = std::chrono::steady_clock::now() + 1s;
    }
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(WaitForExit(nightfold), 0) << nightfold.Output();
  const std::string output = nightfold.Output();
  EXPECT_NE(output.find("platform: mmap(553528320 bytes): Cannot allocate memory"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("playback: the playback buffers could not be allocated"), std::string::npos)
      << output;
  if (!box_shown) {
    EXPECT_NE(output.find("System: Not enough memory for the playback buffers "
                          "(3 x 553,528,320 bytes).\n"),
              std::string::npos)
        << output;
  }
}

}  // namespace
}  // namespace nf::test
