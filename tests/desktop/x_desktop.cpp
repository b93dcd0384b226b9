// x_desktop.cpp — the test's hands and eyes on the X display.
#include "tests/desktop/x_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/platform.h"

namespace nf::test {
namespace {

using platform::Color;
using platform::PixelGrid;
using platform::Point;
using platform::Rect;

// Windows come and go while they are looked at; a request about one that has gone fails with
// an error that Xlib would otherwise end the process for.
int IgnoreError(Display*, XErrorEvent*) {
  return 0;
}

Atom Intern(Display* display, const char* name) {
  return XInternAtom(display, name, False);
}

// The property's items as bytes (format 8) or longs (format 32); empty when it is not there.
std::vector<unsigned char> ReadProperty(Display* display, Window window, Atom property, Atom type,
                                        int* format_out = nullptr) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned char> bytes;
  if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, type, &actual, &format,
                         &count, &after, &data) == Success &&
      data && actual != None) {
    const std::size_t item = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    bytes.assign(data, data + count * item);
    if (format_out) *format_out = format;
  }
  if (data) XFree(data);
  return bytes;
}

std::string TitleOf(Display* display, Window window) {
  const auto utf8 = ReadProperty(display, window, Intern(display, "_NET_WM_NAME"),
                                 Intern(display, "UTF8_STRING"));
  if (!utf8.empty()) return {utf8.begin(), utf8.end()};
  const auto plain = ReadProperty(display, window, XA_WM_NAME, AnyPropertyType);
  return {plain.begin(), plain.end()};
}

pid_t PidOf(Display* display, Window window) {
  int format = 0;
  const auto data =
      ReadProperty(display, window, Intern(display, "_NET_WM_PID"), XA_CARDINAL, &format);
  if (format != 32 || data.size() < sizeof(long)) return 0;
  long pid = 0;
  std::memcpy(&pid, data.data(), sizeof pid);
  return static_cast<pid_t>(pid);
}

bool Matches(const XWindow& window, const WindowQuery& query) {
  return (query.pid == 0 || window.pid == query.pid) &&
         (query.title.empty() || window.title == query.title) &&
         (query.size.width == 0 ||
          (window.rect.width == query.size.width && window.rect.height == query.size.height));
}

std::string Describe(const WindowQuery& query) {
  std::string text = "a window";
  if (!query.title.empty()) text += " titled \"" + query.title + "\"";
  if (query.size.width)
    text += " of " + std::to_string(query.size.width) + " x " + std::to_string(query.size.height);
  if (query.pid) text += " of pid " + std::to_string(query.pid);
  return text;
}

std::string DescribeAll(const std::vector<XWindow>& windows) {
  if (windows.empty()) return "no window is shown";
  std::string text = "the windows shown:";
  for (const XWindow& window : windows) text += "\n  " + Describe(window);
  return text;
}

std::filesystem::path ScreenshotFolder() {
  const char* folder = std::getenv("NF_SCREENSHOT_DIR");
  return folder && *folder ? std::filesystem::path(folder)
                           : std::filesystem::path(NF_DESKTOP_SHOTS_DIR);
}

}  // namespace

std::string Describe(const XWindow& window) {
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", window.id);
  return std::string(id) + " \"" + window.title + "\" " + std::to_string(window.rect.width) +
         " x " + std::to_string(window.rect.height) + " at " + std::to_string(window.rect.x) + "," +
         std::to_string(window.rect.y) + " pid " + std::to_string(window.pid);
}

std::string ColorText(Color color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", platform::RedOf(color),
                platform::GreenOf(color), platform::BlueOf(color));
  return text;
}

XDesktop::XDesktop(const std::string& display) : display_(display) {
  XSetErrorHandler(IgnoreError);
  connection_ = XOpenDisplay(display.c_str());
  if (!connection_) throw HarnessError("cannot connect to the X server at " + display);
}

XDesktop::~XDesktop() {
  if (connection_) XCloseDisplay(connection_);
}

EnvironmentChanges XDesktop::DisplayEnvironment() const {
  return {{"DISPLAY", display_},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"SDL_VIDEODRIVER", std::nullopt},
          {"XAUTHORITY", std::nullopt},
          // "disabled:" fails at once; without an address libdbus tries to launch a bus, and
          // leaks a little on the way when it cannot.
          {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
          {"DBUS_SYSTEM_BUS_ADDRESS", "disabled:"}};
}

std::vector<XWindow> XDesktop::Windows(pid_t pid) {
  const Window root = DefaultRootWindow(connection_);
  std::vector<XWindow> found;
  const auto look_at = [&](Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(connection_, window, &attributes) ||
        attributes.map_state != IsViewable || attributes.c_class == InputOnly)
      return;
    XWindow entry;
    entry.id = window;
    entry.title = TitleOf(connection_, window);
    entry.pid = PidOf(connection_, window);
    int x = 0, y = 0;
    Window child = None;
    XTranslateCoordinates(connection_, window, root, 0, 0, &x, &y, &child);
    entry.rect = {x, y, attributes.width, attributes.height};
    if (pid == 0 || entry.pid == pid) found.push_back(entry);
  };
  Window parent = None, unused = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(connection_, root, &unused, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    // With a window manager a program's window sits inside the manager's frame.
    if (PidOf(connection_, children[i]) == 0 && TitleOf(connection_, children[i]).empty()) {
      Window* inner = nullptr;
      unsigned inner_count = 0;
      if (XQueryTree(connection_, children[i], &unused, &parent, &inner, &inner_count)) {
        for (unsigned j = 0; j < inner_count; ++j) look_at(inner[j]);
        if (inner) XFree(inner);
      }
    } else {
      look_at(children[i]);
    }
  }
  if (children) XFree(children);
  return found;
}

XWindow XDesktop::WaitForWindow(const WindowQuery& query, Milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::vector<XWindow> windows = Windows();
    for (const XWindow& window : windows)
      if (Matches(window, query)) return window;
    if (std::chrono::steady_clock::now() >= deadline)
      throw HarnessError("no " + Describe(query).substr(2) + " appeared within " +
                         std::to_string(timeout.count()) + " ms; " + DescribeAll(windows));
    std::this_thread::sleep_for(20ms);
  }
}

void XDesktop::WaitUntilNoWindow(const WindowQuery& query, Milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::vector<XWindow> windows = Windows();
    bool any = false;
    for (const XWindow& window : windows) any = any || Matches(window, query);
    if (!any) return;
    if (std::chrono::steady_clock::now() >= deadline)
      throw HarnessError(Describe(query) + " is still shown after " +
                         std::to_string(timeout.count()) + " ms; " + DescribeAll(windows));
    std::this_thread::sleep_for(20ms);
  }
}

void XDesktop::Xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{"xdotool"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const ToolRun run = RunTool(command, DisplayEnvironment(), 10000ms);
  if (run.exit_code != 0)
    throw HarnessError(CommandLine(command) + " failed with code " + std::to_string(run.exit_code) +
                       ": " + run.output);
}

bool XDesktop::PointerAt(int x, int y) {
  Window root = None, child = None;
  int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
  unsigned mask = 0;
  return XQueryPointer(connection_, DefaultRootWindow(connection_), &root, &child, &root_x, &root_y,
                       &window_x, &window_y, &mask) &&
         root_x == x && root_y == y;
}

std::vector<std::string> XDesktop::PointerTo(const XWindow& window, Point point) {
  const int x = window.rect.x + point.x, y = window.rect.y + point.y;
  // xdotool's --sync waits for the pointer to leave where it was: asked for the place it is
  // at already, it waits its whole limit (about 15 s) for a move that never comes.
  if (PointerAt(x, y)) return {};
  return {"mousemove", "--sync", std::to_string(x), std::to_string(y)};
}

void XDesktop::MoveMouse(const XWindow& window, Point point) {
  const std::vector<std::string> move = PointerTo(window, point);
  if (!move.empty()) Xdotool(move);
}

void XDesktop::Click(const XWindow& window, Point point) {
  std::vector<std::string> arguments = PointerTo(window, point);
  arguments.insert(arguments.end(), {"click", "1"});
  Xdotool(arguments);
}

void XDesktop::Key(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments{"key", "--delay", "30"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  Xdotool(arguments);
}

void XDesktop::Focus(const XWindow& window) {
  Xdotool({"windowfocus", "--sync", std::to_string(window.id)});
}

void XDesktop::CloseAsWindowManager(const XWindow& window) {
  const Atom protocols = Intern(connection_, "WM_PROTOCOLS");
  const Atom delete_window = Intern(connection_, "WM_DELETE_WINDOW");
  Atom* listed = nullptr;
  int count = 0;
  bool takes_it = false;
  if (XGetWMProtocols(connection_, window.id, &listed, &count)) {
    for (int i = 0; i < count; ++i) takes_it = takes_it || listed[i] == delete_window;
    XFree(listed);
  }
  // A window manager kills the client of a window that does not take the message.
  if (!takes_it)
    throw HarnessError("window " + Describe(window) + " does not take WM_DELETE_WINDOW");
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window.id;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(delete_window);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(connection_, window.id, False, NoEventMask, &event);
  XSync(connection_, False);
}

std::vector<std::string> XDesktop::DropCommand(const XWindow& window,
                                               const std::vector<std::filesystem::path>& files,
                                               std::optional<Point> point,
                                               const std::string& action) const {
  std::vector<std::string> command{NF_XDND_DROP, "--window", std::to_string(window.id), "--action",
                                   action};
  if (point) {
    command.push_back("--at");
    command.push_back(std::to_string(window.rect.x + point->x) + "," +
                      std::to_string(window.rect.y + point->y));
  }
  command.push_back("--");
  for (const auto& file : files) command.push_back(file.string());
  return command;
}

ToolRun XDesktop::Drop(const XWindow& window, const std::vector<std::filesystem::path>& files,
                       std::optional<Point> point, const std::string& action) {
  return RunTool(DropCommand(window, files, point, action), DisplayEnvironment(), 15000ms);
}

std::optional<std::uint32_t> XDesktop::Opacity(const XWindow& window) {
  int format = 0;
  const auto data = ReadProperty(
      connection_, window.id, Intern(connection_, "_NET_WM_WINDOW_OPACITY"), XA_CARDINAL, &format);
  if (format != 32 || data.size() < sizeof(long)) return std::nullopt;
  long value = 0;
  std::memcpy(&value, data.data(), sizeof value);
  return static_cast<std::uint32_t>(value);
}

XWindow XDesktop::Screen() {
  const int screen = DefaultScreen(connection_);
  return {DefaultRootWindow(connection_), "screen",
          Rect{0, 0, DisplayWidth(connection_, screen), DisplayHeight(connection_, screen)}, 0};
}

PixelGrid XDesktop::Screenshot() {
  return Screenshot(Screen());
}

PixelGrid XDesktop::Screenshot(const XWindow& window) {
  const Window root = DefaultRootWindow(connection_);
  XImage* image = XGetImage(connection_, root, window.rect.x, window.rect.y,
                            static_cast<unsigned>(window.rect.width),
                            static_cast<unsigned>(window.rect.height), AllPlanes, ZPixmap);
  if (!image) throw HarnessError("cannot read the screen under " + Describe(window));
  // Each colour's bits where the visual's masks put them.
  const auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint8_t {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long top = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / top);
  };
  PixelGrid grid{image->width, image->height, {}};
  grid.pixels.reserve(static_cast<std::size_t>(image->width) * image->height);
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      grid.pixels.push_back(platform::RgbColor(channel(pixel, image->red_mask),
                                               channel(pixel, image->green_mask),
                                               channel(pixel, image->blue_mask)));
    }
  XDestroyImage(image);
  return grid;
}

Color XDesktop::PixelAt(const XWindow& window, Point point) {
  XWindow one = window;
  one.rect = {window.rect.x + point.x, window.rect.y + point.y, 1, 1};
  return Screenshot(one).At(0, 0);
}

void XDesktop::WaitForPixel(const XWindow& window, Point point, Color color, Milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const Color now = PixelAt(window, point);
    if (now == color) return;
    if (std::chrono::steady_clock::now() >= deadline)
      throw HarnessError("pixel " + std::to_string(point.x) + "," + std::to_string(point.y) +
                         " of " + Describe(window) + " is " + ColorText(now) + ", not " +
                         ColorText(color) + ", after " + std::to_string(timeout.count()) + " ms");
    std::this_thread::sleep_for(20ms);
  }
}

std::filesystem::path SaveScreenshot(const PixelGrid& grid, const std::string& name) {
  const std::filesystem::path folder = ScreenshotFolder();
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::filesystem::path path = folder / (name + ".png");
  if (!platform::WritePngFile(platform::FromUtf8(path.string()), grid))
    throw HarnessError("cannot write " + path.string());
  return path;
}

}  // namespace nf::test
