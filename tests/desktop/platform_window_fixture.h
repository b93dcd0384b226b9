// platform_window_fixture.h — a window of this test process, opened through the platform layer
// on an X server of the case's own: the harness's hands and eyes are checked against what the
// platform's event wait reports and what it drew.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/platform.h"
#include "tests/desktop/x_desktop.h"
#include "tests/desktop/x_server.h"

namespace nf::test {

class PlatformWindowOnX : public ::testing::Test {
 protected:
  static constexpr int kWindow = 7;
  static constexpr platform::Rect kPlace{200, 150, 400, 300};
  static constexpr platform::Color kBack = platform::RgbColor(0x20, 0x40, 0x60);

  void SetUp() override {
    server_ = std::make_unique<XServer>();
    desktop_ = std::make_unique<XDesktop>(server_->display());
    for (const auto& [name, value] : desktop_->DisplayEnvironment())
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    ASSERT_TRUE(platform::StartToolkit());
    ASSERT_TRUE(
        platform::OpenWindow(kWindow, kPlace, u"Harness target", platform::WindowBorderless));
    platform::SetWindowColor(kWindow, kBack);
    platform::ShowWindow(kWindow);
    window_ = desktop_->WaitForWindow({.pid = getpid(), .title = "Harness target"});
    Pump(100ms);
  }
  void TearDown() override {
    platform::StopToolkit();
    desktop_.reset();
    server_.reset();
  }

  // Takes the window system's events for a while, as the program's loop does; returns what
  // the platform reports.
  static std::vector<platform::Event> Pump(Milliseconds duration) {
    std::vector<platform::Event> events;
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline)
      if (auto event = platform::WaitEvent(10)) events.push_back(std::move(*event));
    return events;
  }

  // Takes events until one of `kind` comes, at most `timeout`.
  static std::optional<platform::Event> PumpUntil(platform::EventKind kind,
                                                  Milliseconds timeout = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
      if (auto event = platform::WaitEvent(10); event && event->kind == kind) return event;
    return std::nullopt;
  }

  XDesktop& desktop() { return *desktop_; }
  const XWindow& window() const { return window_; }

 private:
  std::unique_ptr<XServer> server_;
  std::unique_ptr<XDesktop> desktop_;
  XWindow window_;
};

}  // namespace nf::test
