// The launch sequence, whole, on the offscreen display: a scripted user acts while the program
// waits (on the splash, in the device dialog, then closes the main window), the clock and the
// splash's timer are virtual, and the devices are the fake output library's. Checked: when the
// dialog comes and when not, what the silent reselection takes as the device, when the settings
// are saved, the splash itself, the fade-in, and the two ends that leave the program at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "playback/playback_state.h"
#include "playlist/playlist.h"
#include "resources/resources.h"
#include "tests/support/fake_decoder.h"
#include "tests/support/fake_output.h"
#include "tests/support/playback_stand_in.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_capture.h"
#include "ui/ui.h"

namespace nf::app {
namespace {

namespace fs = std::filesystem;
using test::DeviceUpTo;
using test::FakeDevice;
using Bytes = std::vector<std::uint8_t>;

// "nf.is" as the settings file's layout has it.
Bytes SettingsBytes(std::u16string_view name, std::uint8_t channel, std::uint8_t rate96k,
                    std::uint8_t rate192k, std::uint8_t rate384k) {
  Bytes bytes{0x9A, 0x3C, 0x34, 0x01};
  for (const char16_t unit : name) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  for (const std::uint8_t b : {0x0D, 0x00, 0x0A, 0x00}) bytes.push_back(b);
  for (const std::uint8_t b : {channel, rate96k, rate192k, rate384k, std::uint8_t{0x5F},
                               std::uint8_t{0x00}, std::uint8_t{0xFF}})
    bytes.push_back(b);
  return bytes;
}

// Null Output (48 kHz at most), a 192 kHz stereo device, a 384 kHz device with a second pair.
std::vector<FakeDevice> ThreeDevices() {
  return {DeviceUpTo(u"Null Output", 48000), DeviceUpTo(u"Desktop Stereo A", 192000),
          DeviceUpTo(u"Desktop Quad", 384000, 4)};
}

// What the user does on the splash.
enum class OnSplash { Wait, Enter, Space, Click };

struct Plan {
  OnSplash on_splash = OnSplash::Wait;
  int dialog_row = 0;          // the row clicked in the device dialog
  bool escape_dialog = false;  // leave the dialog with Escape instead
};

// The user, acting on the plan whenever the program waits for an event, and what it saw.
struct User {
  User(Plan plan, fs::path settings_file) : plan(plan), settings_file(std::move(settings_file)) {}

  Plan plan;
  fs::path settings_file;
  bool splash_acted = false;
  bool dialog_acted = false;
  bool closed = false;
  std::int64_t splash_first_ms = -1;  // the virtual clock at the splash's first and last wait
  std::int64_t splash_last_ms = -1;
  std::optional<platform::Rect> splash_rect;
  platform::PixelGrid splash_pixels;
  bool dialog_seen = false;
  bool settings_there_in_main_loop = false;
  float gain_in_main_loop = -1;
  std::vector<std::uint32_t> sleeps_before_main_loop;

  void Act() {
    const auto now = static_cast<std::int64_t>(platform::VirtualNowMs());
    if (platform::WindowExists(LaunchWindow)) {
      if (splash_first_ms < 0) {
        splash_first_ms = now;
        splash_rect = platform::WindowScreenRect(LaunchWindow);
        splash_pixels = test::WindowPixels(LaunchWindow);
      }
      splash_last_ms = now;
      if (splash_acted) return;
      splash_acted = true;
      if (plan.on_splash == OnSplash::Enter)
        platform::SimulateKeyPress(LaunchWindow, platform::KeyEnter, 0);
      if (plan.on_splash == OnSplash::Space)
        platform::SimulateKeyPress(LaunchWindow, platform::KeySpace, 0);
      if (plan.on_splash == OnSplash::Click) platform::SimulateLeftButtonDown(LaunchWindow, 10, 10);
    } else if (platform::WindowExists(ui::DeviceDialog)) {
      dialog_seen = true;
      if (dialog_acted) return;
      dialog_acted = true;
      const int y = 60 + 32 * plan.dialog_row + 11;
      if (plan.escape_dialog) {
        platform::SimulateMouseMove(ui::DeviceDialog, 100, 300);
        platform::SimulateKeyPress(ui::DeviceDialog, platform::KeyEscape, 0);
      } else {
        platform::SimulateLeftButtonDown(ui::DeviceDialog, 100, y);
      }
    } else if (platform::WindowExists(ui::MainWindow) && !closed) {
      closed = true;
      settings_there_in_main_loop = fs::exists(settings_file);
      gain_in_main_loop = playback::OutputGain;
      sleeps_before_main_loop = platform::TakeVirtualSleeps();
      platform::SimulateWindowChange(ui::MainWindow, platform::EventKind::CloseRequest);
    }
  }
};

class LaunchSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    // No message box may reach a real display from here, nor block a test.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    test::ResetPlaybackState();
    playlist::InstallNotifications({});
    playlist::EmptyPlaylist();
    test::StartOffscreenToolkit();
    platform::UseVirtualClock(true);
    platform::UseVirtualTimers(true);
    platform::RecordMessageBoxes(true);
    platform::RecordWindowOpacity(true);
    decoder_ = &test::BindFakeDecoder();
    output_ = &test::BindFakeOutput();
    output_->devices = ThreeDevices();
    ui::ChooseDevice({}, 0);
  }
  void TearDown() override {
    platform::ScriptEventWaits({});
    playlist::InstallNotifications({});
    playlist::EmptyPlaylist();
    test::ResetPlaybackState();
    ui::ChooseDevice({}, 0);
    platform::RecordWindowOpacity(false);
    platform::RecordMessageBoxes(false);
    platform::UseVirtualTimers(false);
    platform::UseVirtualClock(false);
    platform::StopToolkit();
  }

  fs::path SettingsFile() const { return folder_.path() / "nf.is"; }
  std::u16string Folder() const { return platform::FromUtf8(folder_.path().string() + "/"); }
  void WriteSettings(const Bytes& bytes) const {
    std::ofstream(SettingsFile(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  Bytes SettingsOnDisk() const {
    std::ifstream in(SettingsFile(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  // Runs the launch sequence to its end with the user acting; the user closes the main window
  // as soon as the main loop waits.
  User Launch(Plan plan) {
    User user(plan, SettingsFile());
    output_->calls.clear();
    platform::TakeVirtualSleeps();
    platform::TakeOpacityRecords();
    platform::ScriptEventWaits([&user] { user.Act(); });
    RunLaunchSequenceFrom(Folder());
    platform::ScriptEventWaits({});
    EXPECT_TRUE(user.closed) << "the main loop ran";
    EXPECT_FALSE(platform::WindowExists(LaunchWindow));
    EXPECT_FALSE(platform::WindowTimerRunning(LaunchWindow, LaunchTimer));
    EXPECT_FALSE(platform::WindowExists(ui::MainWindow)) << "closed by the user";
    return user;
  }

  // The output library's calls of one name, as (device or channel, value).
  std::vector<std::pair<std::int32_t, double>> Calls(const std::string& name) const {
    std::vector<std::pair<std::int32_t, double>> found;
    for (const auto& call : test::OutputCalls(*output_))
      if (call.name == name) found.push_back({call.channel, call.value});
    return found;
  }

  test::TempFolder folder_;
  test::FakeDecoder* decoder_ = nullptr;
  test::FakeOutput* output_ = nullptr;
};

TEST_F(LaunchSequence, TheSavedDeviceFoundUnchangedNeedsNoDialogAndTheMainWindowFollowsIn800ms) {
  const Bytes saved = SettingsBytes(u"Desktop Stereo A", 2, 1, 1, 0);
  WriteSettings(saved);
  const User user = Launch({});
  EXPECT_FALSE(user.dialog_seen);
  EXPECT_EQ(user.splash_last_ms - user.splash_first_ms, 800) << "the splash's 800 ms";
  // The device as probed now, at the number it has now, on the saved pair.
  const engine::DeviceEntry& device = ui::SelectedDevice;
  EXPECT_EQ(device.Name, u"Desktop Stereo A");
  EXPECT_EQ((std::vector<int>{device.Rate44k1, device.Rate48k, device.Rate88k2, device.Rate96k,
                              device.Rate176k4, device.Rate192k, device.Rate352k8, device.Rate384k,
                              device.Rate705k6, device.Rate768k}),
            (std::vector<int>{1, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(device.Status, 0);
  EXPECT_EQ(device.Index, 0);
  EXPECT_EQ(device.Out2Channel, 0);
  EXPECT_EQ(ui::SelectedDeviceIndex, 1);
  EXPECT_EQ(ui::OutputChannel, 2);
  // Only that device was started, to test its rates; nothing was saved.
  EXPECT_EQ(Calls("Orva_ASIO_Init"), (std::vector<std::pair<std::int32_t, double>>{{1, 0}}));
  EXPECT_EQ(SettingsOnDisk(), saved);
  // The engines speak UTF-16 from the start.
  EXPECT_EQ(Calls("Orva_ASIO_SetUnicode"), (std::vector<std::pair<std::int32_t, double>>{{0, 1}}));
  ASSERT_FALSE(decoder_->Calls().empty());
  EXPECT_EQ(decoder_->Calls().front().name, "Orvo_SetConfig");
  EXPECT_EQ(decoder_->Calls().front().value, 42);
  // The buffers are there and the level is up once the main loop runs, 200 ms on each side.
  EXPECT_NE(test::playing::StagingBuffer, nullptr);
  EXPECT_NE(test::playing::PlayBufferA, nullptr);
  EXPECT_NE(test::playing::PlayBufferB, nullptr);
  EXPECT_EQ(user.gain_in_main_loop, 1.0f);
  ASSERT_GE(user.sleeps_before_main_loop.size(), 2u);
  EXPECT_EQ(std::vector<std::uint32_t>(user.sleeps_before_main_loop.end() - 2,
                                       user.sleeps_before_main_loop.end()),
            (std::vector<std::uint32_t>{200, 200}));
  EXPECT_TRUE(platform::TakeMessageBoxes().empty());
}

TEST_F(LaunchSequence, TheDialogComesWhenTheSavedDeviceCannotBeTakenAsItWas) {
  struct Case {
    const char* what;
    Bytes settings;
    std::vector<FakeDevice> devices = ThreeDevices();
  };
  std::vector<FakeDevice> thirteen;
  for (int i = 0; i < 13; ++i)
    thirteen.push_back(DeviceUpTo(u"Device " + platform::FromUtf8(std::to_string(i)), 192000));
  std::vector<FakeDevice> broken = ThreeDevices();
  broken[1].init_fails = true;
  std::vector<FakeDevice> no_44k1 = ThreeDevices();
  no_44k1[1].rates = {48000, 96000, 192000};
  const Case cases[] = {
      {"it accepts 384 kHz now", SettingsBytes(u"Desktop Stereo A", 0, 1, 1, 1)},
      {"it no longer accepts 192 kHz", SettingsBytes(u"Desktop Stereo A", 0, 1, 0, 0)},
      {"it accepts 96 kHz now", SettingsBytes(u"Desktop Stereo A", 0, 0, 1, 0)},
      {"the name matches only in letter case", SettingsBytes(u"desktop stereo a", 0, 1, 1, 0)},
      {"it is not there", SettingsBytes(u"Gone Away", 0, 1, 1, 0)},
      {"it is the thirteenth", SettingsBytes(u"Device 12", 0, 1, 1, 0), thirteen},
      {"it does not start", SettingsBytes(u"Desktop Stereo A", 0, 1, 1, 0), broken},
      {"it refuses 44.1 kHz", SettingsBytes(u"Desktop Stereo A", 0, 1, 1, 0), no_44k1},
      {"a damaged file",
       {0x9A, 0x3C, 0x34, 0x01, 0x44, 0x00, 0x0D, 0x00, 0x0A, 0x00, 0x00, 0x01, 0x01, 0x00, 0x65,
        0x00, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output_->devices = c.devices;
    WriteSettings(c.settings);
    ui::ChooseDevice({}, 0);
    const User user = Launch({.dialog_row = 2});
    EXPECT_TRUE(user.dialog_seen);
    EXPECT_EQ(ui::SelectedDeviceIndex, 2);
    // The choice is saved before the main window opens.
    EXPECT_TRUE(user.settings_there_in_main_loop);
    const FakeDevice& chosen = c.devices[2];
    const bool to_192k = chosen.rates.back() >= 192000;
    const bool to_384k = chosen.rates.back() >= 384000;
    EXPECT_EQ(SettingsOnDisk(), SettingsBytes(chosen.name, 0, 1, to_192k, to_384k));
  }
}

TEST_F(LaunchSequence, OnTheSplashEnterOrAClickAsksForTheDialogAndSpaceSkipsIt) {
  struct Case {
    const char* what;
    bool settings;
    OnSplash input;
    bool dialog;
  };
  const Case cases[] = {
      {"saved device found, Enter", true, OnSplash::Enter, true},
      {"saved device found, a click", true, OnSplash::Click, true},
      {"saved device found, Space", true, OnSplash::Space, false},
      {"no settings, Enter", false, OnSplash::Enter, true},
      {"no settings, the timer", false, OnSplash::Wait, true},
  };
  for (const auto& [what, settings, input, dialog] : cases) {
    SCOPED_TRACE(what);
    fs::remove(SettingsFile());
    if (settings) WriteSettings(SettingsBytes(u"Desktop Stereo A", 0, 1, 1, 0));
    const User user = Launch({.on_splash = input, .dialog_row = 0});
    EXPECT_EQ(user.dialog_seen, dialog);
    if (input != OnSplash::Wait) {
      EXPECT_EQ(user.splash_last_ms, user.splash_first_ms) << "the splash ends at once";
    }
    if (dialog) {
      EXPECT_EQ(ui::SelectedDevice.Name, u"Null Output");
      EXPECT_EQ(SettingsOnDisk(), SettingsBytes(u"Null Output", 0, 0, 0, 0));
    }
  }
}

TEST_F(LaunchSequence, WithoutSettingsSpaceRunsWithNoDeviceAndSavesNothing) {
  const User user = Launch({.on_splash = OnSplash::Space});
  EXPECT_FALSE(user.dialog_seen);
  EXPECT_EQ(ui::SelectedDevice.Name, u"");
  EXPECT_EQ(ui::SelectedDevice.Rate44k1, 0);
  EXPECT_EQ(ui::SelectedDeviceIndex, 0);
  EXPECT_EQ(ui::OutputChannel, 0);
  EXPECT_FALSE(fs::exists(SettingsFile()));
  EXPECT_TRUE(Calls("Orva_ASIO_Init").empty()) << "no device was looked for";
}

TEST_F(LaunchSequence, TheSplashShowsItsPartOfThePictureCentredOnTheScreen) {
  const User user = Launch({.on_splash = OnSplash::Space});
  const platform::Size screen = platform::ScreenSize();
  EXPECT_EQ(user.splash_rect,
            (platform::Rect{(screen.width - 499) / 2, (screen.height - 299) / 2, 499, 299}));
  const auto picture = platform::DecodePng(resources::BackgroundPng());
  ASSERT_TRUE(picture.has_value());
  ASSERT_EQ(user.splash_pixels.width, 499);
  ASSERT_EQ(user.splash_pixels.height, 299);
  int differing = 0;
  for (int y = 0; y < 299; ++y)
    for (int x = 0; x < 499; ++x)
      differing += user.splash_pixels.At(x, y) != picture->At(x + 240, y + 90);
  EXPECT_EQ(differing, 0) << "the picture's x 240..738, y 90..388";
}

TEST_F(LaunchSequence, TheMainWindowFadesInIn51StepsOfAMillisecond) {
  Launch({.on_splash = OnSplash::Space});
  std::vector<int> alphas;
  std::vector<std::uint64_t> times;
  for (const platform::OpacityRecord& record : platform::TakeOpacityRecords()) {
    if (record.window != ui::MainWindow) continue;
    alphas.push_back(record.alpha);
    times.push_back(record.at_ms);
  }
  std::vector<int> expected{0};  // built invisible
  for (int alpha = 5; alpha <= 255; alpha += 5) expected.push_back(alpha);
  EXPECT_EQ(alphas, expected);
  ASSERT_EQ(times.size(), 52u);
  EXPECT_EQ(times[1] - times[0], 20u) << "20 ms after the window is made";
  for (std::size_t i = 2; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 1u) << i;
}

// The two ends during the launch leave the program at once, with exit code 0.
using LaunchSequenceDeathTest = LaunchSequence;

// Registered to run as the process ends: the message boxes recorded on the way out.
void SayHowManyBoxesWereShown() {
  std::fprintf(stderr, "message boxes: %zu\n", platform::TakeMessageBoxes().size());
}

TEST_F(LaunchSequenceDeathTest, BuffersThatCannotBeHadEndTheProgramAfterSayingSo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::RecordMessageBoxes(false);  // the box's text goes to the error output
        platform::RefuseZeroPages(true);
        User user({.on_splash = OnSplash::Space}, SettingsFile());
        platform::ScriptEventWaits([&user] { user.Act(); });
        RunLaunchSequenceFrom(Folder());
      },
      ::testing::ExitedWithCode(0),
      "System: Not enough memory for the playback buffers \\(3 x 553,528,320 bytes\\)\\.");
}

TEST_F(LaunchSequenceDeathTest, LeavingTheDialogWithoutAChoiceEndsTheProgramSilently) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(SayHowManyBoxesWereShown);
        User user({.on_splash = OnSplash::Enter, .escape_dialog = true}, SettingsFile());
        platform::ScriptEventWaits([&user] { user.Act(); });
        RunLaunchSequenceFrom(Folder());
      },
      ::testing::ExitedWithCode(0), "message boxes: 0");
  EXPECT_FALSE(fs::exists(SettingsFile())) << "nothing chosen, nothing saved";
}

TEST(LaunchSequenceWithoutDisplay, EndsTheProgramSayingWhy) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempFolder folder;
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        platform::UseVirtualClock(true);
        test::BindFakeDecoder();
        test::BindFakeOutput();
        RunLaunchSequenceFrom(platform::FromUtf8(folder.path().string() + "/"));
      },
      ::testing::ExitedWithCode(0),
      "Nightfold: Nightfold could not open its window: no display could be reached\\.");
}

}  // namespace
}  // namespace nf::app
