// x_server.cpp — starting Xvfb on a free display.
#include "tests/desktop/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/platform.h"

// Every process of the desktop tests starts a server, and the server's font is found through
// fontconfig (which keeps a little of its configuration unreachable), as are the texts some
// cases draw to compare: a sanitizer build knows the libraries' leaks, also when ctest runs it
// without the options scripts/test gives. LSAN_OPTIONS overrides.
extern "C" const char* __lsan_default_options() {
  return "suppressions=" NF_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

namespace nf::test {
namespace {

constexpr Milliseconds kStartLimit = 15000ms;

// Reads the display number Xvfb writes once it listens, or nothing by the deadline or when the
// server ends first.
std::string ReadDisplayNumber(int fd, ChildProcess& server) {
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) > 0) {
      char c = 0;
      if (read(fd, &c, 1) != 1) return {};
      if (c == '\n') return number;
      number += c;
    } else if (!server.Running()) {
      return {};
    }
  }
  return {};
}

// A folder of core fonts for the server: Debian's Xvfb comes without any but its "fixed", and
// the window toolkit's message boxes ask the server for a medium, normal-width font of any
// family. The machine's sans (the file fontconfig gives for the program's own face) is offered
// as one, scalable. Nothing when there is no such file; the server's built-ins stay after it.
std::string FontPath(const std::filesystem::path& folder) {
  const std::filesystem::path file = platform::FontFileForFace(u"Tahoma");
  if (file.empty() || !std::filesystem::exists(file)) return "built-ins";
  const std::filesystem::path fonts = folder / "fonts";
  std::filesystem::create_directories(fonts);
  const std::string name = "sans" + file.extension().string();
  std::filesystem::create_symlink(file, fonts / name);
  std::ofstream dir(fonts / "fonts.dir");
  dir << "2\n";
  for (const char* encoding : {"iso8859-1", "iso10646-1"})
    dir << name << " -misc-sans-medium-r-normal--0-0-0-0-p-0-" << encoding << "\n";
  return fonts.string() + ",built-ins";
}

}  // namespace

XServer::XServer(platform::Size screen) : screen_(screen) {
  if (const char* given = std::getenv("NF_DESKTOP_DISPLAY"); given && *given) {
    display_ = given;
    return;
  }
  // -displayfd: the server picks the first free number and writes it here when it is ready.
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) throw HarnessError("pipe for Xvfb");
  const std::string geometry =
      std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24";
  try {
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(pipe_ends[1]), "-screen", "0",
                                 geometry, "-nolisten", "tcp", "-noreset", "-fp",
                                 FontPath(folder_.path())},
        EnvironmentChanges{}, folder_.path() / "Xvfb.log");
  } catch (const HarnessError& error) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    throw HarnessError(std::string(error.what()) + " (scripts/bootstrap installs xvfb)");
  }
  close(pipe_ends[1]);
  const std::string number = ReadDisplayNumber(pipe_ends[0], *server_);
  close(pipe_ends[0]);
  if (number.empty()) {
    const std::string output = server_->Output();
    server_->Stop(1000ms);
    throw HarnessError("Xvfb did not start within " + std::to_string(kStartLimit.count()) +
                       " ms; its output:\n" + output);
  }
  display_ = ":" + number;
}

XServer::~XServer() {
  if (server_) server_->Stop(2000ms);
}

}  // namespace nf::test
