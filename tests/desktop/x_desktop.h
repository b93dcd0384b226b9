// x_desktop.h — what a user does and sees on the test's X display: finding a program's windows,
// clicking and typing (xdotool, through the XTEST extension, so the program gets real input
// events), dropping files (the XDND drag source nf_xdnd_drop), closing a window as a window
// manager does, and reading the screen back (XGetImage) as pixels and PNG files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolkit_types.h"
#include "tests/desktop/child_process.h"

typedef struct _XDisplay Display;

namespace nf::test {

// A top-level window as the X server has it.
struct XWindow {
  unsigned long id = 0;
  std::string title{};  // UTF-8
  platform::Rect rect;  // on the screen
  pid_t pid = 0;        // the process that says it owns the window (_NET_WM_PID), 0 if none
};

std::string Describe(const XWindow& window);

// Which windows a wait looks for. Empty fields match any window.
struct WindowQuery {
  pid_t pid = 0;
  std::string title{};  // exactly
  platform::Size size{};
};

class XDesktop {
 public:
  // Connects to `display` (":N"); HarnessError when it cannot.
  explicit XDesktop(const std::string& display);
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  const std::string& display() const { return display_; }
  // DISPLAY for a child, with the other ways to reach a display removed, and no session or
  // system bus (SDL's X11 video asks for them; a case that needs one starts its own).
  EnvironmentChanges DisplayEnvironment() const;

  // The whole screen (the root window).
  XWindow Screen();
  // The mapped (visible) top-level windows, bottom to top, of one process or of all (pid 0).
  std::vector<XWindow> Windows(pid_t pid = 0);
  // The first window the query matches, waiting up to `timeout` for it to be shown; a
  // HarnessError listing the windows there are when none comes.
  XWindow WaitForWindow(const WindowQuery& query, Milliseconds timeout = 10000ms);
  // Waits until no window the query matches is shown; HarnessError when one still is.
  void WaitUntilNoWindow(const WindowQuery& query, Milliseconds timeout = 10000ms);

  // Input at a point of the window (relative to its top-left corner).
  void MoveMouse(const XWindow& window, platform::Point point);
  void Click(const XWindow& window, platform::Point point);
  // Presses and releases keys, as xdotool names them ("Return", "space", "Escape", "s",
  // "ctrl+o"), one after the other, to the window that has the keyboard: without a window
  // manager that is the window under the pointer unless one was given the focus.
  void Key(const std::vector<std::string>& keys);
  // Gives the window the keyboard, as clicking on it does with a window manager.
  void Focus(const XWindow& window);
  // What a window manager does when its close button is pressed: WM_DELETE_WINDOW. HarnessError
  // when the window does not take that message.
  void CloseAsWindowManager(const XWindow& window);

  // Drops the files on the window at `point` (its centre when not given) with the XDND drag
  // source; the tool's exit code and output. `action`: "copy", "link" or "ask". The target must
  // answer meanwhile: a program of its own, not this process.
  ToolRun Drop(const XWindow& window, const std::vector<std::filesystem::path>& files,
               std::optional<platform::Point> point = std::nullopt,
               const std::string& action = "copy");
  // The drag source's command line for that drop, to start it as a ChildProcess.
  std::vector<std::string> DropCommand(const XWindow& window,
                                       const std::vector<std::filesystem::path>& files,
                                       std::optional<platform::Point> point = std::nullopt,
                                       const std::string& action = "copy") const;

  // The opacity the window asks the compositor for (_NET_WM_WINDOW_OPACITY, 0 to 0xFFFFFFFF);
  // nothing when it asks for none. There is no compositor here: the screen shows every window
  // opaque, so a fade is seen in this number, not in the pixels.
  std::optional<std::uint32_t> Opacity(const XWindow& window);

  // The screen as shown, whole or a window's part of it (what is on top shows).
  platform::PixelGrid Screenshot();
  platform::PixelGrid Screenshot(const XWindow& window);
  platform::Color PixelAt(const XWindow& window, platform::Point point);
  // Waits until the window's pixel has the colour (programs draw when they get to it).
  void WaitForPixel(const XWindow& window, platform::Point point, platform::Color color,
                    Milliseconds timeout = 5000ms);

 private:
  void Xdotool(const std::vector<std::string>& arguments);
  bool PointerAt(int x, int y);
  // xdotool's words that bring the pointer to the point; none when it is there already.
  std::vector<std::string> PointerTo(const XWindow& window, platform::Point point);

  std::string display_;
  Display* connection_ = nullptr;
};

// Writes the grid as a PNG to `name`.png in the screenshot folder (NF_SCREENSHOT_DIR, else the
// build's desktop-shots folder) and returns its path.
std::filesystem::path SaveScreenshot(const platform::PixelGrid& grid, const std::string& name);

// "#RRGGBB", for messages.
std::string ColorText(platform::Color color);

}  // namespace nf::test
