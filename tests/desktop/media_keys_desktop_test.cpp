// The real program's media-player interface, as the desktop's now-playing controls use it: on a
// session bus of the case's own, the desktop starts and pauses the play of a dropped file, reads
// what plays, and quits the program, which ends as its close button ends it.
#include <functional>
#include <thread>

#include "tests/desktop/desktop_fixture.h"
#include "tests/support/private_bus.h"

namespace nf::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "org.mpris.MediaPlayer2.nightfold";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRoot = "org.mpris.MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

// Waits (real time) until `done` holds.
bool Until(const std::function<bool()>& done, Milliseconds limit = 20000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

using NightfoldMediaKeys = DesktopTest;

TEST_F(NightfoldMediaKeys, TheDesktopsControlsPlayPauseShowTheTitleAndQuit) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  const fs::path tone = folder() / "Evening tone.wav";
  const ToolRun sox = RunTool({"sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16",
                               tone.string(), "synth", "20", "sine", "440"},
                              Environment());
  ASSERT_EQ(sox.exit_code, 0) << sox.output;

  ChildProcess& nightfold = StartNightfold({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  // The first start asks for a device: the first after ALSA's own null device is Stereo A.
  const XWindow dialog =
      desktop().WaitForWindow({.pid = nightfold.pid(), .title = "audio device"}, 20000ms);
  desktop().Click(dialog, {100, 60 + 32 * 1 + 11});
  const XWindow window = desktop().WaitForWindow(
      {.pid = nightfold.pid(), .title = "Nightfold", .size = {999, 599}}, 20000ms);

  BusPeer controls;
  ASSERT_TRUE(controls.connected());
  const auto property = [&](const char* interface, const char* name) {
    return controls.Run(
        [&](sd_bus* peer) { return PropertyText(peer, kName, kPath, interface, name); });
  };
  const auto call = [&](const char* interface, const char* method) {
    return controls.Run(
        [&](sd_bus* peer) { return CallMethod(peer, kName, kPath, interface, method).error; });
  };
  // The interface is offered once the main loop runs; a drop before (during the fade-in) is
  // not taken, as for any user.
  ASSERT_TRUE(Until([&] { return property(kRoot, "Identity") == "Nightfold"; }));
  EXPECT_EQ(property(kPlayer, "CanPlay"), "false") << "an empty list has nothing to play";
  const ToolRun drop = desktop().Drop(window, {tone});
  ASSERT_EQ(drop.exit_code, 0) << drop.output;
  std::string can_play;
  ASSERT_TRUE(Until([&] { return (can_play = property(kPlayer, "CanPlay")) == "true"; }))
      << "the dropped file is in the list; CanPlay: " << can_play;
  EXPECT_EQ(property(kPlayer, "PlaybackStatus"), "Stopped");

  ASSERT_EQ(call(kPlayer, "PlayPause"), "");
  EXPECT_TRUE(Until([&] { return property(kPlayer, "PlaybackStatus") == "Playing"; }));
  EXPECT_TRUE(Until([&] { return !Recording(kStereoA).empty(); })) << "the music goes out";
  const std::string metadata = property(kPlayer, "Metadata");
  EXPECT_NE(metadata.find("xesam:title=Evening tone\n"), std::string::npos) << metadata;
  EXPECT_NE(metadata.find("mpris:length=20000000\n"), std::string::npos) << metadata;

  ASSERT_EQ(call(kPlayer, "PlayPause"), "");
  EXPECT_TRUE(Until([&] { return property(kPlayer, "PlaybackStatus") == "Paused"; }));

  ASSERT_EQ(call(kRoot, "Quit"), "");
  EXPECT_EQ(nightfold.ExpectExit(20000ms), 0) << nightfold.Output();
  EXPECT_TRUE(desktop().Windows(nightfold.pid()).empty());
}

}  // namespace
}  // namespace nf::test
