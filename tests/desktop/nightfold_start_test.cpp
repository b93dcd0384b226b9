// Nightfold as a user starts it, on a desktop of its own: a first start in fresh folders, a
// second copy while one runs, the installed program from its menu entry, and the recording
// devices every case has, as a child program sees them.
#include <signal.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "tests/desktop/desktop_fixture.h"

namespace nf::test {
namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> FileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

using NightfoldStart = DesktopTest;

TEST_F(NightfoldStart, AFirstStartDeploysTheEngineLibrariesAndAsksForADevice) {
  ChildProcess& nightfold = StartNightfold();
  // No settings yet: after the splash the device dialog asks; leaving it ends the program.
  const XWindow dialog =
      desktop().WaitForWindow({.pid = nightfold.pid(), .title = "audio device"}, 20000ms);
  desktop().MoveMouse(dialog, {400, 300});
  desktop().Key({"Escape"});
  EXPECT_EQ(WaitForExit(nightfold), 0) << nightfold.Output();
  // The libraries as built into the program, byte for byte.
  for (const char* name : {"orva.dll", "orvo.dll", "orvu.dll"}) {
    const auto deployed = FileBytes(EngineFolder() / name);
    EXPECT_FALSE(deployed.empty()) << name;
    EXPECT_TRUE(deployed == FileBytes(fs::path(NF_ENGINE_IMAGES_DIR) / name)) << name;
  }
  EXPECT_FALSE(fs::exists(SettingsFile())) << "nothing chosen, nothing saved";
  EXPECT_EQ(nightfold.Output(), "");
}

TEST_F(NightfoldStart, ASecondCopyStartedWhileOneRunsEndsAtOnce) {
  // Until the program stays up by itself, the running copy is a stand-in under its name: the
  // single-copy rule goes by the executable's file name only.
  const fs::path stand_in = folder() / "other" / "Nightfold";
  fs::create_directories(stand_in.parent_path());
  fs::copy_file("/bin/sleep", stand_in);
  ChildProcess first({stand_in.string(), "30"}, Environment(), folder() / "first.out");
  const fs::path exe = "/proc/" + std::to_string(first.pid()) + "/exe";
  for (int i = 0; i < 400 && fs::read_symlink(exe) != stand_in; ++i)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(fs::read_symlink(exe), stand_in);

  const auto started = std::chrono::steady_clock::now();
  ChildProcess& second = StartNightfold();
  EXPECT_EQ(WaitForExit(second, 5000ms), 0) << second.Output();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_FALSE(fs::exists(DataFolder() / "Vantril"))
      << "the second copy must stop before deploying";
  EXPECT_TRUE(desktop().Windows(second.pid()).empty());
  EXPECT_TRUE(first.Running()) << "the first copy must run on";
}

// Installed with cmake --install into a prefix of the case's own, the program starts from its
// menu entry's Exec line as the desktop starts it, and the single-copy rule holds for it as for
// any copy: a second start from the menu ends at once.
TEST_F(NightfoldStart, TheInstalledProgramStartsFromItsMenuEntryAsOneCopy) {
  const fs::path prefix = folder() / "prefix";
  const ToolRun install =
      RunTool({NF_CMAKE, "--install", NF_BUILD_DIR, "--prefix", prefix.string()}, Environment());
  ASSERT_EQ(install.exit_code, 0) << install.output;
  std::string exec;
  std::ifstream entry(prefix / "share/applications/nightfold.desktop");
  for (std::string line; std::getline(entry, line);)
    if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
  // The case's folder needs no quoting: the program's path, then the files it is given.
  const std::string program = (prefix / "bin/Nightfold").string();
  ASSERT_EQ(exec, program + " %F");

  ChildProcess& installed = StartCopy(program);
  const XWindow dialog =
      desktop().WaitForWindow({.pid = installed.pid(), .title = "audio device"}, 20000ms);
  ChildProcess& again = StartCopy(program);
  EXPECT_EQ(WaitForExit(again, 5000ms), 0) << again.Output();
  EXPECT_TRUE(desktop().Windows(again.pid()).empty());
  EXPECT_TRUE(installed.Running()) << "the first copy runs on";

  desktop().MoveMouse(dialog, {400, 300});
  desktop().Key({"Escape"});
  EXPECT_EQ(WaitForExit(installed), 0) << installed.Output();
  for (const char* name : {"orva.dll", "orvo.dll", "orvu.dll"})
    EXPECT_TRUE(fs::is_regular_file(EngineFolder() / name)) << name;
  EXPECT_EQ(installed.Output(), "");
}

// The devices the cases play into, reached by an independent program with the environment the
// program gets: what it plays is recorded as it was sent (ALSA's file plug-in then pads the
// last period with silence).
TEST_F(NightfoldStart, AChildProgramPlaysIntoTheRecordingDevices) {
  for (const TestDevice& device : {kStereoA, kQuad}) {
    SCOPED_TRACE(device.name);
    std::vector<unsigned char> sent(4800 * device.channels * 2);
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<unsigned char>(i * 7 + 1);
    const fs::path raw = folder() / "sent.raw";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(sent.data()),
               static_cast<std::streamsize>(sent.size()));
    const ToolRun sox =
        RunTool({"sox", "-q", "-t", "raw", "-r", "48000", "-e", "signed", "-b", "16", "-c",
                 std::to_string(device.channels), raw.string(), "-t", "alsa", device.name},
                Environment());
    ASSERT_EQ(sox.exit_code, 0) << sox.output;
    const std::vector<unsigned char> recorded = Recording(device);
    ASSERT_GE(recorded.size(), sent.size());
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), recorded.begin()));
    EXPECT_TRUE(std::all_of(recorded.begin() + static_cast<std::ptrdiff_t>(sent.size()),
                            recorded.end(), [](unsigned char b) { return b == 0; }));
  }
  EXPECT_TRUE(Recording(kStereoB).empty());
}

}  // namespace
}  // namespace nf::test
