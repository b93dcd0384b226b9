// The harness's own parts: child processes and their time limits, and the hands and eyes on the
// X display, checked against a window this process opens through the platform layer (what it
// drew, where the platform says a click landed, which shortcut a key gave).
#include "tests/desktop/platform_window_fixture.h"
#include "tests/support/temp_folder.h"

namespace nf::test {
namespace {

using platform::EventKind;

// --- child processes -----------------------------------------------------------------------

TEST(ChildProcesses, ExitCodesOutputAndTheChangedEnvironment) {
  TempFolder folder;
  ChildProcess shell({"sh", "-c", "echo \"$NF_SET${NF_REMOVED-gone}\"; echo oops >&2; exit 3"},
                     {{"NF_SET", "set "}, {"NF_REMOVED", std::nullopt}}, folder.path() / "out");
  setenv("NF_REMOVED", "still here", 1);  // the child's environment was fixed at its start
  EXPECT_EQ(shell.ExpectExit(5s), 3);
  EXPECT_EQ(shell.Output(), "set gone\noops\n");
  EXPECT_FALSE(shell.Running());
}

TEST(ChildProcesses, AProcessThatRunsOnIsReportedAndStopped) {
  TempFolder folder;
  ChildProcess sleeper({"sleep", "30"}, {}, folder.path() / "out");
  EXPECT_FALSE(sleeper.WaitExit(100ms).has_value());
  try {
    sleeper.ExpectExit(50ms);
    ADD_FAILURE() << "no error for a process that still runs";
  } catch (const HarnessError& error) {
    EXPECT_NE(std::string(error.what()).find("sleep (pid "), std::string::npos) << error.what();
  }
  EXPECT_EQ(sleeper.Stop(), 128 + SIGTERM);
  // One that ignores the request to end is killed after the grace.
  ChildProcess stubborn({"sh", "-c", "trap '' TERM; echo ready; sleep 30 & wait"}, {},
                        folder.path() / "stubborn");
  while (stubborn.Output().empty()) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(stubborn.Stop(200ms), 128 + SIGKILL);
}

TEST(ChildProcesses, AProgramThatCannotStartIsAnErrorNamingIt) {
  TempFolder folder;
  try {
    ChildProcess missing({"/nonexistent/Nightfold"}, {}, folder.path() / "out");
    ADD_FAILURE() << "no error for a missing program";
  } catch (const HarnessError& error) {
    EXPECT_NE(std::string(error.what()).find("cannot start /nonexistent/Nightfold"),
              std::string::npos)
        << error.what();
  }
  EXPECT_THROW(RunTool({"sleep", "30"}, {}, 100ms), HarnessError);
}

// --- the display -----------------------------------------------------------------------------

using Harness = PlatformWindowOnX;

TEST_F(Harness, FindsTheWindowByTitleSizeAndProcess) {
  EXPECT_EQ(window().rect, kPlace);  // no window manager moves or frames it
  EXPECT_EQ(window().pid, getpid());
  EXPECT_EQ(desktop().WaitForWindow({.size = {kPlace.width, kPlace.height}}).id, window().id);
  const auto mine = desktop().Windows(getpid());
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].title, "Harness target");
  EXPECT_TRUE(desktop().Windows(getpid() + 100000).empty());
}

TEST_F(Harness, AWindowThatDoesNotComeIsAnErrorListingTheWindowsThere) {
  try {
    desktop().WaitForWindow({.title = "Nightfold"}, 200ms);
    ADD_FAILURE() << "no error for a missing window";
  } catch (const HarnessError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("no window titled \"Nightfold\" appeared within 200 ms"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\"Harness target\" 400 x 300 at 200,150"), std::string::npos) << text;
  }
  platform::CloseWindow(kWindow);
  desktop().WaitUntilNoWindow({.title = "Harness target"}, 2000ms);
}

TEST_F(Harness, ScreenshotsShowWhatTheWindowDrew) {
  constexpr platform::Color kBox = platform::RgbColor(0xF0, 0x30, 0x10);
  constexpr int kCanvas = 70;
  ASSERT_TRUE(platform::CreateCanvas(kCanvas, kWindow, {100, 50, 40, 20}));
  ASSERT_TRUE(platform::StartDrawing(kCanvas));
  platform::FillBox(0, 0, 40, 20, kBox);
  platform::StopDrawing();
  Pump(50ms);

  desktop().WaitForPixel(window(), {100, 50}, kBox);
  EXPECT_EQ(ColorText(desktop().PixelAt(window(), {139, 69})), ColorText(kBox));
  EXPECT_EQ(ColorText(desktop().PixelAt(window(), {140, 69})), ColorText(kBack));
  EXPECT_EQ(ColorText(desktop().PixelAt(window(), {0, 0})), ColorText(kBack));
  // The window's part of the screen, and the screen beside it (Xvfb's black).
  const platform::PixelGrid shot = desktop().Screenshot(window());
  ASSERT_EQ(shot.width, kPlace.width);
  ASSERT_EQ(shot.height, kPlace.height);
  EXPECT_EQ(ColorText(shot.At(120, 60)), ColorText(kBox));
  const platform::PixelGrid screen = desktop().Screenshot();
  EXPECT_EQ(ColorText(screen.At(kPlace.x - 1, kPlace.y)), ColorText(platform::RgbColor(0, 0, 0)));
  EXPECT_EQ(ColorText(screen.At(kPlace.x, kPlace.y)), ColorText(kBack));

  // The PNG holds the same pixels.
  const auto path = SaveScreenshot(shot, "Harness.window");
  const auto png = platform::ReadWholeFile(platform::FromUtf8(path.string()));
  ASSERT_TRUE(png.has_value());
  const auto decoded = platform::DecodePng(*png);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->pixels, shot.pixels);
}

TEST_F(Harness, ReadsTheOpacityTheWindowAsksFor) {
  EXPECT_EQ(desktop().Opacity(window()), std::nullopt);
  platform::SetWindowOpacity(kWindow, 0);
  Pump(20ms);
  EXPECT_EQ(desktop().Opacity(window()), 0u);
  platform::SetWindowOpacity(kWindow, 255);
  Pump(20ms);
  // Fully opaque is the same as asking for nothing.
  const auto opaque = desktop().Opacity(window());
  EXPECT_TRUE(!opaque || *opaque == 0xFFFFFFFFu) << *opaque;
}

TEST_F(Harness, AClickLandsAtTheWindowPoint) {
  desktop().Click(window(), {30, 40});
  const auto press = PumpUntil(EventKind::LeftButtonDown);
  ASSERT_TRUE(press.has_value());
  EXPECT_EQ(press->window, kWindow);
  EXPECT_EQ(press->cursor, (platform::Point{kPlace.x + 30, kPlace.y + 40}));
}

TEST_F(Harness, KeysReachTheWindowUnderThePointerOrTheFocusedOne) {
  platform::AddShortcut(kWindow, platform::KeySpace, 0, 11);
  platform::AddShortcut(kWindow, platform::KeyEnter, 0, 12);
  platform::AddShortcut(kWindow, 'S', 0, 13);
  platform::AddShortcut(kWindow, 'O', platform::ModifierControl, 14);
  // No window manager: the keyboard follows the pointer until a window is given the focus.
  desktop().MoveMouse(window(), {10, 10});
  Pump(50ms);
  desktop().Key({"space", "Return", "s", "ctrl+o"});
  std::vector<int> commands;
  for (int i = 0; i < 4; ++i)
    if (const auto key = PumpUntil(EventKind::Shortcut)) commands.push_back(key->command);
  EXPECT_EQ(commands, (std::vector<int>{11, 12, 13, 14}));

  desktop().MoveMouse(desktop().Screen(), {5, 5});
  desktop().Focus(window());
  Pump(50ms);
  desktop().Key({"s"});
  const auto key = PumpUntil(EventKind::Shortcut);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->command, 13);
}

TEST_F(Harness, AWindowManagerCloseAsksTheWindowToClose) {
  desktop().CloseAsWindowManager(window());
  const auto close = PumpUntil(EventKind::CloseRequest);
  ASSERT_TRUE(close.has_value());
  EXPECT_EQ(close->window, kWindow);
  // The program decides: the window stays until it closes it.
  EXPECT_EQ(desktop().Windows(getpid()).size(), 1u);
}

}  // namespace
}  // namespace nf::test
