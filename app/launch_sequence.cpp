// launch_sequence.cpp — from the settings to the main loop. A splash shows for 800 ms while the
// device of the last run is tried again without asking; the device dialog comes only when that
// fails or the user asks for it (a click or Enter on the splash; Space skips it). Then the main
// window fades in, the playback buffers are taken and the main loop runs.
#include <algorithm>
#include <string>

#include "app/app.h"
#include "engine/asio_output.h"
#include "engine/decoder_engine.h"
#include "platform/platform.h"
#include "playback/playback_state.h"
#include "resources/resources.h"
#include "ui/ui.h"

namespace nf::app {
namespace {

using engine::asio_output;
using engine::decoder_engine;

constexpr int LaunchPictureImage = 50;  // the background picture, only while it is drawn
constexpr int LaunchPictureX = -240;    // the splash shows the picture's x 240..738, y 90..388
constexpr int LaunchPictureY = -90;
constexpr std::uint32_t LaunchPollMs = 20;
constexpr std::uint32_t MainWindowSettleMs = 20;
constexpr int FadeStep = 5;
constexpr std::uint32_t FadeStepMs = 1;
constexpr std::uint32_t GainSettleMs = 200;

std::u16string NameOf(const engine::OrvaDeviceInfo& info) {
  // The library was switched to UTF-16 names at the start of the launch.
  return info.name ? std::u16string(static_cast<const char16_t*>(info.name)) : std::u16string();
}

// Opens the splash, centred and top-most, showing its part of the background picture. False
// when no window can be opened.
bool OpenLaunchWindow() {
  const platform::Size screen = platform::ScreenSize();
  const platform::Rect place{(screen.width - std::min(screen.width, LaunchWindowWidth)) / 2,
                             (screen.height - std::min(screen.height, LaunchWindowHeight)) / 2,
                             LaunchWindowWidth, LaunchWindowHeight};
  if (!platform::OpenWindow(LaunchWindow, place, u"Nightfold", platform::WindowBorderless))
    return false;
  platform::SetWindowColor(LaunchWindow, platform::RgbColor(4, 2, 2));
  platform::SetWindowTopMost(LaunchWindow, true);
  platform::CreateCanvas(LaunchCanvas, LaunchWindow, {0, 0, LaunchWindowWidth, LaunchWindowHeight});
  if (platform::DecodePngImage(LaunchPictureImage, resources::BackgroundPng()) &&
      platform::StartDrawing(LaunchCanvas)) {
    platform::DrawImage(LaunchPictureImage, LaunchPictureX, LaunchPictureY);
    platform::StopDrawing();
  }
  platform::FreeImage(LaunchPictureImage);
  // Enter and Space act only in the window that has the keyboard.
  platform::ActivateWindow(LaunchWindow);
  return true;
}

// Waits on the splash for a click, Enter, Space or the end of its 800 ms, and says whether the
// device dialog is to be shown then.
bool AwaitLaunchChoice(bool show_device_dialog) {
  for (;;) {
    if (const std::optional<platform::Event> event = platform::WaitEvent(0)) {
      switch (event->kind) {
        case platform::EventKind::LeftButtonDown:
          return true;
        case platform::EventKind::Shortcut:
          if (event->command == LaunchEnterCommand) return true;
          if (event->command == LaunchSpaceCommand) return false;
          break;
        case platform::EventKind::Timer:
          if (event->window == LaunchWindow && event->timer == LaunchTimer)
            return show_device_dialog;
          break;
        default:
          break;
      }
    }
    platform::SleepMs(LaunchPollMs);
  }
}

void FadeInMainWindow() {
  for (int alpha = FadeStep; alpha <= 255; alpha += FadeStep) {
    ui::SetWindowAlpha(ui::MainWindow, static_cast<std::uint8_t>(alpha));
    platform::SleepMs(FadeStepMs);
  }
}

}  // namespace

bool ReselectSavedDevice() {
  for (int i = 0; i < ui::MaxListedDevices; ++i) {
    engine::OrvaDeviceInfo info{};
    if (!asio_output.Orva_ASIO_GetDeviceInfo(static_cast<std::uint32_t>(i), &info)) return false;
    const std::u16string name = NameOf(info);
    if (name != SavedDeviceName) continue;
    // A card that a sound server holds is asked for, for the probe only.
    if (playback::InitOutputDevice(i, engine::OrvaInitProbe)) {
      asio_output.Orva_ASIO_Free();
      return false;
    }
    engine::DeviceEntry probed;
    probed.Name = name;
    ui::ProbeDeviceRates(probed);
    asio_output.Orva_ASIO_Free();
    playback::ReleaseOutputCard();
    // The device must still play 44.1 kHz, and its higher rates must be those it had when it
    // was chosen: a changed driver setting brings the dialog back.
    if (!probed.Rate44k1 || probed.Rate96k != SavedRate96k || probed.Rate192k != SavedRate192k ||
        probed.Rate384k != SavedRate384k)
      return false;
    ui::ReselectDevice(probed, static_cast<std::int8_t>(i));
    return true;
  }
  return false;
}

void RunLaunchSequence() {
  RunLaunchSequenceFrom(platform::ExecutableFolder());
}

void RunLaunchSequenceFrom(std::u16string_view program_folder) {
  // A platform file buffer size to switch off, and a PNG decoder to switch on, have no
  // counterpart here: files are read and written without a buffer of the platform's own, and
  // libpng decodes pictures from memory whenever asked.
  ui::LoadFonts();
  asio_output.Orva_ASIO_SetUnicode(1);
  decoder_engine.Orvo_SetConfig(engine::OrvoConfigUnicodePaths, 1);
  ui::ChooseOutputChannel(0);
  SettingsCheckByte = 95;

  LoadSettingsFrom(program_folder);
  if (SettingsValid) ui::ChooseOutputChannel(SavedOutputChannel);
  bool show_device_dialog = !SettingsValid;
  ui::InitPalette();

  if (!OpenLaunchWindow()) {
    platform::ShowMessageBox(u"Nightfold",
                             u"Nightfold could not open its window: no display could be reached.",
                             platform::MessageIconError);
    ExitProgram();
  }
  if (SettingsValid) show_device_dialog = !ReselectSavedDevice();
  // The 800 ms count from the end of the search.
  platform::AddWindowTimer(LaunchWindow, LaunchTimer, LaunchTimerMs);
  platform::AddShortcut(LaunchWindow, platform::KeyEnter, 0, LaunchEnterCommand);
  platform::AddShortcut(LaunchWindow, platform::KeySpace, 0, LaunchSpaceCommand);
  show_device_dialog = AwaitLaunchChoice(show_device_dialog);
  platform::RemoveWindowTimer(LaunchWindow, LaunchTimer);
  platform::RemoveAllShortcuts(LaunchWindow);
  platform::CloseWindow(LaunchWindow);

  if (show_device_dialog) {
    if (!ui::RunDeviceDialog()) ExitProgram();
    SaveSettings();
  }

  ui::BuildMainWindow();
  platform::ActivateWindow(ui::MainWindow);
  platform::SleepMs(MainWindowSettleMs);
  FadeInMainWindow();
  if (!playback::AllocatePlayBuffers()) ExitProgram();
  // What arrived while the window faded in (clicks and keys among it) is not acted on.
  platform::DropPendingEvents();
  platform::SleepMs(GainSettleMs);
  playback::SetOutputGain(1.0f);
  platform::SleepMs(GainSettleMs);
  ui::RunMainLoop();
}

}  // namespace nf::app
