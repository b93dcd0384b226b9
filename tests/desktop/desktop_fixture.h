// desktop_fixture.h — one case of the end-to-end suite: the real Nightfold executable, copied
// into a fresh program folder, started on an X server of the case's own, with a fresh home,
// data, configuration and state folder, and an ALSA configuration whose devices record what
// they are given. The case then acts as a user would (XDesktop) and reads the recordings.
//
// Everything lives in one temporary folder:
//   program/Nightfold   the executable ("nf.is" is written beside it)
//   data/               $XDG_DATA_HOME: the engine libraries go to data/Vantril/vl20/
//   state/              $XDG_STATE_HOME: the failure log
//   config/alsa/asoundrc, <device>.raw   $XDG_CONFIG_HOME and the recordings; $HOME is the folder
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/desktop/child_process.h"
#include "tests/desktop/x_desktop.h"
#include "tests/desktop/x_server.h"
#include "tests/support/alsa_test_config.h"

namespace nf::test {

// The recording devices every case has, in the order the configuration declares them (after
// ALSA's own null device, which is always there).
struct TestDevice {
  const char* name;         // the ALSA name, and the recording's file name
  const char* description;  // what the device list shows
  int channels;
};
inline constexpr TestDevice kStereoA{"nf_stereo_a", "Desktop Stereo A", 2};
inline constexpr TestDevice kStereoB{"nf_stereo_b", "Desktop Stereo B", 2};
inline constexpr TestDevice kQuad{"nf_quad", "Desktop Quad", 4};  // channel map FL,FR,RL,RR

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Stops the program if it still runs; when the case failed, saves the screen and shows the
  // program's output.
  void TearDown() override;

  // Starts program/Nightfold. The devices may be changed before (alsa().AddRecorded, then
  // alsa().Write()); a case may start the program more than once, one copy after the other or
  // side by side. `extra` changes the environment beyond Environment() (a session bus, say);
  // `limits` take from the copy what a poorer machine or a locked folder would.
  ChildProcess& StartNightfold(const EnvironmentChanges& extra = {},
                               const ChildLimits& limits = {});
  ChildProcess& StartNightfold(const ChildLimits& limits) { return StartNightfold({}, limits); }
  // The same for another copy of the program (an installed one, say).
  ChildProcess& StartCopy(const std::filesystem::path& program,
                          const EnvironmentChanges& extra = {}, const ChildLimits& limits = {});
  // The exit code of the copy, waiting up to `timeout` (HarnessError with its output when it
  // still runs then).
  int WaitForExit(ChildProcess& copy, Milliseconds timeout = 15000ms);

  std::filesystem::path ProgramFolder() const { return folder() / "program"; }
  std::filesystem::path Executable() const { return ProgramFolder() / "Nightfold"; }
  std::filesystem::path SettingsFile() const { return ProgramFolder() / "nf.is"; }
  std::filesystem::path DataFolder() const { return folder() / "data"; }
  std::filesystem::path EngineFolder() const { return DataFolder() / "Vantril" / "vl20"; }
  std::filesystem::path StateFolder() const { return folder() / "state"; }
  const std::filesystem::path& folder() const { return alsa_->folder(); }
  // The environment every child of the case gets: the display, the folders above, no sound
  // server and no session bus of the machine.
  EnvironmentChanges Environment() const;

  AlsaTestConfig& alsa() { return *alsa_; }
  XDesktop& desktop() { return *desktop_; }
  // What the device has recorded so far, as raw interleaved samples.
  std::vector<unsigned char> Recording(const TestDevice& device) const;

  // The screen to NF_SCREENSHOT_DIR (else the build's desktop-shots folder) as
  // <suite>.<case>-<name>.png; returns the path.
  std::filesystem::path SaveScreen(const std::string& name);

 private:
  std::unique_ptr<XServer> server_;
  std::unique_ptr<XDesktop> desktop_;
  std::unique_ptr<AlsaTestConfig> alsa_;
  std::vector<std::unique_ptr<ChildProcess>> copies_;
};

}  // namespace nf::test
