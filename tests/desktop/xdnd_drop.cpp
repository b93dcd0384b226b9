// xdnd_drop — drops files on a window the way a file manager does, over the XDND protocol
// (version 5): the drop target sees a real drag enter, move and drop, and fetches the names as
// text/uri-list from the selection. Debian has no tool that drops files, so the desktop tests
// bring their own.
//
//   nf_xdnd_drop [--window ID] [--at X,Y] [--action copy|link|ask] [--timeout MS] FILE...
//
// --window names the target (decimal or 0x hex), dropped at its centre unless --at gives the
// point; --at alone drops on the window under that screen point that takes drops. Names are
// sent as file:// URIs, every byte outside the unreserved set percent-encoded, so spaces,
// non-ASCII letters and bytes that are not UTF-8 arrive unchanged. Exit code 0 once the target
// reports the drop done and accepted; 1 with one line on stderr naming the step that failed; 2
// for a wrong command line.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr long kOurVersion = 5;

struct Options {
  Window window = None;
  std::optional<std::pair<int, int>> at;
  std::string action = "copy";
  int timeout_ms = 5000;
  std::vector<std::string> files;
};

[[noreturn]] void Fail(const std::string& step, const std::string& what) {
  std::fprintf(stderr, "nf_xdnd_drop: %s: %s\n", step.c_str(), what.c_str());
  std::exit(1);
}

[[noreturn]] void Usage(const std::string& what) {
  std::fprintf(stderr,
               "nf_xdnd_drop: %s\nusage: nf_xdnd_drop [--window ID] [--at X,Y] "
               "[--action copy|link|ask] [--timeout MS] FILE...\n",
               what.c_str());
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(word + " needs a value");
      return argv[++i];
    };
    if (word == "--window") {
      const std::string text = value();
      char* end = nullptr;
      options.window = std::strtoul(text.c_str(), &end, 0);
      if (*end || options.window == None) Usage("not a window id: " + text);
    } else if (word == "--at") {
      const std::string text = value();
      int x = 0, y = 0;
      char rest = 0;
      if (std::sscanf(text.c_str(), "%d,%d%c", &x, &y, &rest) != 2) Usage("not a point: " + text);
      options.at = {x, y};
    } else if (word == "--action") {
      options.action = value();
      if (options.action != "copy" && options.action != "link" && options.action != "ask")
        Usage("unknown action " + options.action);
    } else if (word == "--timeout") {
      options.timeout_ms = std::atoi(value().c_str());
      if (options.timeout_ms <= 0) Usage("the timeout must be positive");
    } else if (word == "--") {
      for (++i; i < argc; ++i) options.files.emplace_back(argv[i]);
    } else if (word.starts_with("--")) {
      Usage("unknown option " + word);
    } else {
      options.files.push_back(word);
    }
  }
  if (options.window == None && !options.at) Usage("name the target with --window or --at");
  if (options.files.empty()) Usage("no files to drop");
  return options;
}

// file:///path with every byte but the unreserved ones and "/" as %XX.
std::string FileUri(const std::string& name) {
  std::string path = name;
  if (!path.starts_with("/")) {
    char folder[PATH_MAX];
    if (!getcwd(folder, sizeof folder)) Fail("names", "cannot read the working folder");
    path = std::string(folder) + "/" + path;
  }
  std::string uri = "file://";
  for (const unsigned char c : path) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || (c && std::strchr("-._~/", c));
    if (unreserved) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

int x_error = 0;  // the last protocol error, recorded instead of ending the process

int RecordError(Display*, XErrorEvent* error) {
  x_error = error->error_code;
  return 0;
}

class Session {
 public:
  explicit Session(const Options& options) : options_(options) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
      const char* name = std::getenv("DISPLAY");
      Fail("display", std::string("cannot open display ") + (name ? name : "(DISPLAY not set)"));
    }
    XSetErrorHandler(RecordError);
    root_ = DefaultRootWindow(display_);
    source_ = XCreateSimpleWindow(display_, root_, -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display_, source_, PropertyChangeMask);
    for (const std::string& file : options.files) uri_list_ += FileUri(file) + "\r\n";
  }
  ~Session() { XCloseDisplay(display_); }

  Atom A(const char* name) { return XInternAtom(display_, name, False); }

  void Run() {
    FindTarget();
    TakeSelection();
    Send(A("XdndEnter"),
         {static_cast<long>(source_), version_ << 24, static_cast<long>(A("text/uri-list")), 0, 0});
    Send(A("XdndPosition"), {static_cast<long>(source_), 0, (point_x_ << 16) | (point_y_ & 0xFFFF),
                             static_cast<long>(time_), static_cast<long>(RequestedAction())});
    // A drag the target does not answer is called off, as a user letting go elsewhere would.
    leave_on_timeout_ = true;
    const XClientMessageEvent status = WaitForMessage(A("XdndStatus"), "XdndStatus");
    leave_on_timeout_ = false;
    if (!(status.data.l[1] & 1)) {
      Send(A("XdndLeave"), {static_cast<long>(source_), 0, 0, 0, 0});
      Fail("XdndStatus", "the target refuses the drop");
    }
    Send(A("XdndDrop"), {static_cast<long>(source_), 0, static_cast<long>(time_), 0, 0});
    const XClientMessageEvent finished = WaitForMessage(A("XdndFinished"), "XdndFinished");
    if (version_ >= 5 && !(finished.data.l[1] & 1))
      Fail("XdndFinished", "the target did not accept the drop");
    if (!served_) Fail("XdndFinished", "the target finished without fetching the names");
    char* action = finished.data.l[2] ? XGetAtomName(display_, finished.data.l[2]) : nullptr;
    std::printf("dropped %zu file(s) on window 0x%lx at %ld,%ld (%s)\n", options_.files.size(),
                target_, point_x_, point_y_, action ? action : "no action named");
    if (action) XFree(action);
  }

 private:
  // The window's XdndAware version, or 0 when it takes no drops.
  long AwareVersion(Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long version = 0;
    if (XGetWindowProperty(display_, window, A("XdndAware"), 0, 1, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
      version = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return version;
  }

  // Going down from the root, the first window under the point that takes drops: XdndAware
  // sits on top-level windows, inside a window manager's frame where there is one.
  Window AwareWindowAt(int x, int y) {
    Window current = root_;
    for (;;) {
      if (current != root_ && AwareVersion(current) > 0) return current;
      int local_x = 0, local_y = 0;
      Window child = None;
      if (!XTranslateCoordinates(display_, root_, current, x, y, &local_x, &local_y, &child) ||
          child == None)
        return None;
      current = child;
    }
  }

  void FindTarget() {
    if (options_.window != None) {
      target_ = options_.window;
      XWindowAttributes attributes;
      x_error = 0;
      if (!XGetWindowAttributes(display_, target_, &attributes) || x_error)
        Fail("target", "no window 0x" + Hex(target_));
      if (options_.at) {
        point_x_ = options_.at->first;
        point_y_ = options_.at->second;
      } else {
        int x = 0, y = 0;
        Window child = None;
        XTranslateCoordinates(display_, target_, root_, 0, 0, &x, &y, &child);
        point_x_ = x + attributes.width / 2;
        point_y_ = y + attributes.height / 2;
      }
    } else {
      point_x_ = options_.at->first;
      point_y_ = options_.at->second;
      target_ = AwareWindowAt(static_cast<int>(point_x_), static_cast<int>(point_y_));
      if (target_ == None)
        Fail("target", "no window that takes drops (XdndAware) under " + std::to_string(point_x_) +
                           "," + std::to_string(point_y_));
    }
    const long theirs = AwareVersion(target_);
    if (theirs < 3)
      Fail("XdndAware", theirs == 0 ? "window 0x" + Hex(target_) + " takes no drops"
                                    : "window 0x" + Hex(target_) + " speaks only version " +
                                          std::to_string(theirs));
    version_ = std::min(theirs, kOurVersion);
    // A proxy receives the messages on the target's behalf when it names itself as well.
    messages_to_ = target_;
    if (const Window proxy = ProxyOf(target_); proxy != None && ProxyOf(proxy) == proxy)
      messages_to_ = proxy;
  }

  Window ProxyOf(Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window proxy = None;
    x_error = 0;
    if (XGetWindowProperty(display_, window, A("XdndProxy"), 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        !x_error && data && count == 1)
      proxy = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return proxy;
  }

  // A server timestamp (from a property change on our own window), then the selection.
  void TakeSelection() {
    const Atom stamp = A("NF_XDND_TIMESTAMP");
    XChangeProperty(display_, source_, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    WaitFor(
        "timestamp",
        [&](const XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.window == source_ &&
                 e.xproperty.atom == stamp;
        },
        &event);
    time_ = event.xproperty.time;

    const Atom types[] = {A("text/uri-list")};
    XChangeProperty(display_, source_, A("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(types), 1);
    const Atom actions[] = {A("XdndActionCopy"), A("XdndActionLink")};
    XChangeProperty(display_, source_, A("XdndActionList"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(actions), 2);
    static const char descriptions[] = "Copy\0Link\0";
    XChangeProperty(display_, source_, A("XdndActionDescription"), XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(descriptions), sizeof descriptions - 1);

    XSetSelectionOwner(display_, A("XdndSelection"), source_, time_);
    if (XGetSelectionOwner(display_, A("XdndSelection")) != source_)
      Fail("XdndSelection", "could not own the selection");
  }

  Atom RequestedAction() {
    if (options_.action == "link") return A("XdndActionLink");
    if (options_.action == "ask") return A("XdndActionAsk");
    return A("XdndActionCopy");
  }

  void Send(Atom type, std::initializer_list<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display_;
    event.xclient.window = target_;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    int i = 0;
    for (const long value : data) event.xclient.data.l[i++] = value;
    x_error = 0;
    XSendEvent(display_, messages_to_, False, NoEventMask, &event);
    XSync(display_, False);
    char* name = XGetAtomName(display_, type);
    const std::string step = name ? name : "message";
    if (name) XFree(name);
    if (x_error) Fail(step, "the target window went away");
  }

  // Answers a request for the names; anything else is refused.
  void Serve(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    const Atom property = request.property != None ? request.property : request.target;
    reply.property = None;
    if (request.selection == A("XdndSelection")) {
      if (request.target == A("text/uri-list") || request.target == A("text/plain")) {
        // Whole in one property: no incremental transfer, so refuse what one request cannot hold.
        const long limit = std::max(XExtendedMaxRequestSize(display_), XMaxRequestSize(display_));
        if (static_cast<long>(uri_list_.size()) > limit * 4 - 1024)
          Fail("XdndSelection", "too many names for one transfer");
        XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uri_list_.data()),
                        static_cast<int>(uri_list_.size()));
        reply.property = property;
        served_ = true;
      } else if (request.target == A("TARGETS")) {
        const Atom targets[] = {A("TARGETS"), A("text/uri-list"), A("text/plain")};
        XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets), 3);
        reply.property = property;
      }
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
  }

  template <typename Match>
  void WaitFor(const std::string& step, Match match, XEvent* found) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(options_.timeout_ms);
    for (;;) {
      while (XPending(display_)) {
        XNextEvent(display_, found);
        if (found->type == SelectionRequest) {
          Serve(found->xselectionrequest);
          continue;
        }
        if (match(*found)) return;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 && leave_on_timeout_)
        Send(A("XdndLeave"), {static_cast<long>(source_), 0, 0, 0, 0});
      if (left <= 0)
        Fail(step, "no answer within " + std::to_string(options_.timeout_ms) +
                       " ms (does the target's event loop run?)" +
                       (served_ ? "; the names were fetched" : ""));
      pollfd connection{ConnectionNumber(display_), POLLIN, 0};
      poll(&connection, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
  }

  XClientMessageEvent WaitForMessage(Atom type, const std::string& step) {
    XEvent event;
    WaitFor(
        step,
        [&](const XEvent& e) {
          return e.type == ClientMessage && e.xclient.message_type == type &&
                 static_cast<Window>(e.xclient.data.l[0]) == target_;
        },
        &event);
    return event.xclient;
  }

  static std::string Hex(unsigned long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%lx", value);
    return text;
  }

  const Options& options_;
  Display* display_ = nullptr;
  Window root_ = None;
  Window source_ = None;
  Window target_ = None;
  Window messages_to_ = None;
  long version_ = kOurVersion;
  long point_x_ = 0, point_y_ = 0;
  Time time_ = CurrentTime;
  std::string uri_list_;
  bool served_ = false;
  bool leave_on_timeout_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  Session(options).Run();
  return 0;
}
