// x_server.h — an X server of the test's own: Xvfb on the first free display number, with no
// window manager, so that every case starts on an empty screen and cases can run side by side
// with each other and with other X servers on the machine. NF_DESKTOP_DISPLAY=:N makes the cases
// use a server that runs already instead (to watch them, say, through a VNC viewer).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/toolkit_types.h"
#include "tests/desktop/child_process.h"
#include "tests/support/temp_folder.h"

namespace nf::test {

class XServer {
 public:
  // Starts the server and waits until it takes connections; HarnessError when it cannot.
  explicit XServer(platform::Size screen = {1280, 1024});
  ~XServer();

  // ":N", for DISPLAY.
  const std::string& display() const { return display_; }
  platform::Size screen() const { return screen_; }

 private:
  platform::Size screen_;
  std::string display_;
  TempFolder folder_;  // the server's output and its fonts
  std::unique_ptr<ChildProcess> server_;
};

}  // namespace nf::test
