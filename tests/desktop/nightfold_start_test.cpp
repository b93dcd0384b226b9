// Nightfold as a user starts and ends it, on a desktop of its own: the first start in fresh
// folders (the splash, the device dialog, the saved choice, the main window fading in), the
// starts after it (the saved device found again without asking, or the dialog on request),
// the ways out, a second copy while one runs, the installed program from its menu entry, and
// the recording devices as a child program sees them.
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/platform.h"
#include "resources/resources.h"
#include "tests/desktop/nightfold_session.h"
#include "tests/desktop/reference_text.h"

namespace nf::test {
namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> FileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A window's top-left corner, and where it stands when centred on the screen.
std::pair<int, int> Origin(const XWindow& window) {
  return {window.rect.x, window.rect.y};
}
std::pair<int, int> Centred(platform::Size window, platform::Size screen) {
  return {(screen.width - window.width) / 2, (screen.height - window.height) / 2};
}

using NightfoldStart = NightfoldTest;

TEST_F(NightfoldStart, AFirstStartDeploysTheEngineLibrariesAndAsksForADevice) {
  ChildProcess& nightfold = StartNightfold();
  // No settings yet: after the splash the device dialog asks; leaving it ends the program.
  const XWindow dialog = WaitForDialog(nightfold);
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

TEST_F(NightfoldStart, AFirstStartShowsTheSplashListsTheDevicesAndSavesTheChosenOne) {
  const platform::Rect screen_rect = desktop().Screen().rect;
  const platform::Size screen{screen_rect.width, screen_rect.height};
  ChildProcess& nightfold = StartNightfold();

  // The splash: centred, showing the background picture's region x 240..738, y 90..388.
  const XWindow splash = WaitForSplash(nightfold);
  EXPECT_EQ(Origin(splash), Centred(kSplashSize, screen));
  const auto picture = platform::DecodePng(resources::BackgroundPng());
  ASSERT_TRUE(picture);
  const platform::PixelGrid region = Crop(*picture, {240, 90, 499, 299});
  int differing = DifferingPixels(desktop().Screenshot(splash), region);
  for (int tries = 0; differing != 0 && tries < 20; ++tries) {  // painted once, maybe just after
    std::this_thread::sleep_for(20ms);
    differing = DifferingPixels(desktop().Screenshot(splash), region);
  }
  EXPECT_EQ(differing, 0) << "the splash is not the picture's region";
  SaveScreen("splash");

  // The dialog lists each test device with every rate it took, in the configuration's order,
  // and the output toggle only for the device with a second pair.
  const XWindow dialog = WaitForDialog(nightfold);
  EXPECT_EQ(Origin(dialog), Centred(kDialogSize, screen));
  const int first = DeviceRow(dialog, RowText(kStereoA));
  EXPECT_EQ(DeviceRow(dialog, RowText(kStereoB)), first + 1);
  EXPECT_EQ(DeviceRow(dialog, RowText(kQuad)), first + 2);
  const platform::PixelGrid shot = desktop().Screenshot(dialog);
  const platform::PixelGrid out1 =
      RenderTextElement(u"Out 1", {u"Tahoma", 10, kDialogTextColor, kDialogBackColor}, {36, 22});
  const auto toggle = [&](int row) { return Crop(shot, {750, 60 + 32 * row, 36, 22}); };
  EXPECT_EQ(DifferingPixels(toggle(first + 2), out1), 0) << "the quad device's toggle";
  for (int row : {first, first + 1}) {
    const platform::PixelGrid none = toggle(row);
    EXPECT_TRUE(std::all_of(none.pixels.begin(), none.pixels.end(),
                            [](platform::Color c) { return c == kDialogBackColor; }))
        << "a stereo device has no toggle, row " << row;
  }
  SaveScreen("dialog");

  // A click on the row chooses the device: it is saved, and the main window fades in.
  ChooseRow(dialog, first);
  const MainWindowShown shown = WaitForMainWindow(nightfold);
  EXPECT_EQ(Origin(shown.window), Centred(kMainSize, screen));
  EXPECT_LT(shown.opacities.front(), 0xFFFFFFFFu) << "the window first shows transparent";
  EXPECT_TRUE(std::is_sorted(shown.opacities.begin(), shown.opacities.end()));
  for (std::uint32_t opacity : shown.opacities) {
    // Steps of 5 out of 255.
    const long alpha = std::lround(opacity * 255.0 / 0xFFFFFFFF);
    EXPECT_EQ(alpha % 5, 0) << opacity;
  }
  EXPECT_EQ(FileBytes(SettingsFile()), SettingsBytes(kStereoA.description, 0, true, true, true));
  SaveScreen("main-window");

  desktop().CloseAsWindowManager(shown.window);
  EXPECT_EQ(WaitForExit(nightfold), 0);
  EXPECT_EQ(nightfold.Output(), "");
}

TEST_F(NightfoldStart, ASecondStartFindsTheSavedDeviceWithoutAsking) {
  ChildProcess& first = StartNightfold();
  const XWindow chosen_on_b = StartOn(first, kStereoB);
  desktop().CloseAsWindowManager(chosen_on_b);
  ASSERT_EQ(WaitForExit(first), 0);
  const auto saved = FileBytes(SettingsFile());
  ASSERT_EQ(saved, SettingsBytes(kStereoB.description, 0, true, true, true));

  ChildProcess& second = StartNightfold();
  const MainWindowShown shown = WaitForMainWindow(second);
  EXPECT_EQ(shown.windows_seen, std::vector<std::string>{"splash"}) << "no dialog";
  // It plays on the device found again.
  const AudioFile song = MakeFlac("song.flac", 0.5, {2, 16, 44100}, 11);
  DropFiles(shown.window, {song.path});
  WaitForRows(shown.window, 1);
  desktop().MoveMouse(shown.window, kRestPoint);
  desktop().Key({"space"});
  WaitForPlayToEnd(shown.window, 15000ms);
  EXPECT_TRUE(RecordedExactly(Recording(kStereoB), song.decoded));
  EXPECT_TRUE(Recording(kStereoA).empty());

  desktop().CloseAsWindowManager(shown.window);
  EXPECT_EQ(WaitForExit(second), 0);
  EXPECT_EQ(FileBytes(SettingsFile()), saved) << "a silent reselection saves nothing";
  EXPECT_EQ(second.Output(), "");
}

TEST_F(NightfoldStart, EnterOnTheSplashBringsTheDialogDespiteTheSavedDevice) {
  const auto saved = SettingsBytes(kStereoA.description, 0, true, true, true);
  std::ofstream(SettingsFile(), std::ios::binary)
      .write(reinterpret_cast<const char*>(saved.data()),
             static_cast<std::streamsize>(saved.size()));

  ChildProcess& nightfold = StartNightfold();
  const XWindow splash = WaitForSplash(nightfold);
  // The splash has the keyboard; it waits 800 ms.
  desktop().MoveMouse(splash, {250, 150});
  desktop().Key({"Return"});
  const XWindow dialog = WaitForDialog(nightfold);
  ChooseRow(dialog, DeviceRow(dialog, RowText(kQuad)), /*out2=*/true);
  const MainWindowShown shown = WaitForMainWindow(nightfold);
  EXPECT_EQ(FileBytes(SettingsFile()), SettingsBytes(kQuad.description, 2, true, true, true))
      << "the new choice is saved, with its second pair";

  desktop().CloseAsWindowManager(shown.window);
  EXPECT_EQ(WaitForExit(nightfold), 0);
}

TEST_F(NightfoldStart, TheCloseButtonEndsTheProgramAndASecondCopyMeanwhileEndsAtOnce) {
  ChildProcess& first = StartNightfold();
  const XWindow main = StartOn(first, kStereoA);

  const auto started = std::chrono::steady_clock::now();
  ChildProcess& second = StartNightfold();
  EXPECT_EQ(WaitForExit(second, 5000ms), 0) << second.Output();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(desktop().Windows(second.pid()).empty());
  EXPECT_EQ(second.Output(), "");
  EXPECT_TRUE(first.Running()) << "the first copy must run on";

  desktop().Click(main, {kCloseButton.x + 25, kCloseButton.y + 13});
  EXPECT_EQ(WaitForExit(first), 0);
  EXPECT_TRUE(desktop().Windows(first.pid()).empty());
  EXPECT_EQ(first.Output(), "");
}

TEST_F(NightfoldStart, AWindowManagerCloseDuringAPlayEndsTheProgram) {
  ChildProcess& nightfold = StartNightfold();
  const XWindow main = StartOn(nightfold, kStereoA);
  const AudioFile song = MakeFlac("long.flac", 4.0, {2, 16, 44100}, 12);
  DropFiles(main, {song.path});
  WaitForRows(main, 1);
  desktop().MoveMouse(main, kRestPoint);
  desktop().Key({"space"});
  WaitForWord(main, kPlayButton, kPlayLitColor, "the play did not start");

  desktop().CloseAsWindowManager(main);
  EXPECT_EQ(WaitForExit(nightfold), 0);
  EXPECT_TRUE(desktop().Windows(nightfold.pid()).empty());
  EXPECT_EQ(nightfold.Output(), "");
  // The play was taken down before its end.
  EXPECT_LT(Recording(kStereoA).size(), song.decoded.size());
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
    EXPECT_TRUE(RecordedExactly(Recording(device), sent));
  }
  EXPECT_TRUE(Recording(kStereoB).empty());
}

}  // namespace
}  // namespace nf::test
