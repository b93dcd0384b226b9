// nightfold_session.cpp — the program's windows as a user finds them, and its sound as the
// device receives it.
#include "tests/desktop/nightfold_session.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/platform.h"
#include "resources/resources.h"
#include "tests/desktop/reference_text.h"
#include "tests/support/window_capture.h"

namespace nf::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kOpaque = 0xFFFFFFFF;  // a window that asks for no opacity is opaque
constexpr int kRowLeft = 20, kRowTop = 60, kRowPitch = 32;
constexpr platform::Size kRowSize{720, 22};
constexpr int kToggleLeft = 750;
constexpr int kMaxRows = 12;

bool IsMainWindow(const XWindow& window) {
  return window.title == "Nightfold" && window.rect.width == kMainSize.width &&
         window.rect.height == kMainSize.height;
}

std::string WindowKind(const XWindow& window) {
  if (window.title == "Nightfold" && window.rect.width == kSplashSize.width &&
      window.rect.height == kSplashSize.height)
    return "splash";
  if (window.title == "audio device" && window.rect.width == kDialogSize.width &&
      window.rect.height == kDialogSize.height)
    return "device dialog";
  return Describe(window);
}

std::vector<unsigned char> FloatBytes(const std::vector<float>& samples) {
  std::vector<unsigned char> bytes(samples.size() * sizeof(float));
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

std::int64_t Frames(double seconds, int rate) {
  return std::llround(seconds * rate);
}

std::string Ended(ChildProcess& copy) {
  const std::optional<int> code = copy.WaitExit(0ms);
  return code ? "the program ended with code " + std::to_string(*code) + "; its output:\n" +
                    copy.Output()
              : std::string();
}

// The first process named Nightfold that is not one of `own`, if any.
std::optional<pid_t> OtherCopy(const std::vector<pid_t>& own) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::error_code gone;
    std::string exe = fs::read_symlink(entry.path() / "exe", gone).string();
    if (gone) continue;  // ended, or not ours to read
    if (exe.ends_with(" (deleted)")) exe.resize(exe.size() - 10);
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (fs::path(exe).filename() == "Nightfold" &&
        std::find(own.begin(), own.end(), pid) == own.end())
      return pid;
  }
  return std::nullopt;
}

}  // namespace

ChildProcess& NightfoldTest::StartNightfold() {
  const auto deadline = std::chrono::steady_clock::now() + 180s;
  for (std::optional<pid_t> other = OtherCopy(own_copies_); other; other = OtherCopy(own_copies_)) {
    if (std::chrono::steady_clock::now() >= deadline)
      throw HarnessError("another copy of Nightfold (pid " + std::to_string(*other) +
                         ") has run on this machine for three minutes");
    std::this_thread::sleep_for(100ms);
  }
  ChildProcess& copy = DesktopTest::StartNightfold();
  own_copies_.push_back(copy.pid());
  return copy;
}

XWindow NightfoldTest::WaitForSplash(ChildProcess& copy, Milliseconds timeout) {
  return desktop().WaitForWindow({.pid = copy.pid(), .title = "Nightfold", .size = kSplashSize},
                                 timeout);
}

XWindow NightfoldTest::WaitForDialog(ChildProcess& copy, Milliseconds timeout) {
  try {
    return desktop().WaitForWindow(
        {.pid = copy.pid(), .title = "audio device", .size = kDialogSize}, timeout);
  } catch (const HarnessError& error) {
    throw HarnessError(std::string(error.what()) + "\n" + Ended(copy));
  }
}

MainWindowShown NightfoldTest::WaitForMainWindow(ChildProcess& copy, Milliseconds timeout) {
  MainWindowShown shown;
  std::vector<unsigned long> noted;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::optional<XWindow> main;
  // Polled often: the splash shows for 800 ms, and the fade-in takes about a tenth of a second.
  while (!main) {
    for (const XWindow& window : desktop().Windows(copy.pid())) {
      if (IsMainWindow(window)) {
        main = window;
      } else if (std::find(noted.begin(), noted.end(), window.id) == noted.end()) {
        noted.push_back(window.id);
        shown.windows_seen.push_back(WindowKind(window));
      }
    }
    if (main) break;
    if (!copy.Running()) throw HarnessError("the main window did not appear: " + Ended(copy));
    if (std::chrono::steady_clock::now() >= deadline)
      throw HarnessError("no main window (\"Nightfold\", 999 x 599) within " +
                         std::to_string(timeout.count()) + " ms; " +
                         (shown.windows_seen.empty() ? std::string("no other window either")
                                                     : "seen: " + shown.windows_seen.back()));
    std::this_thread::sleep_for(2ms);
  }
  shown.window = *main;
  bool translucent = false;
  // A fade may have ended between two looks (the machine busy): a window found opaque that stays
  // so for a while has faded in as well; whether its loop runs is checked below in any case.
  const auto found_at = std::chrono::steady_clock::now();
  for (;;) {
    const std::uint32_t opacity = desktop().Opacity(*main).value_or(kOpaque);
    if (shown.opacities.empty() || shown.opacities.back() != opacity)
      shown.opacities.push_back(opacity);
    translucent = translucent || opacity != kOpaque;
    if (opacity == kOpaque && (translucent || std::chrono::steady_clock::now() - found_at >= 1s))
      break;
    if (std::chrono::steady_clock::now() >= deadline) {
      std::string message = "the main window did not fade in within ";
      message += std::to_string(timeout.count());
      message += " ms; the opacities read:";
      for (std::uint32_t value : shown.opacities) {
        message += ' ';
        message += std::to_string(value);
      }
      throw HarnessError(message);
    }
    std::this_thread::sleep_for(1ms);
  }
  WaitUntilListening(shown.window);
  return shown;
}

void NightfoldTest::WaitUntilListening(const XWindow& main, Milliseconds timeout) {
  const platform::Point over_stop{kStopButton.x + 3, kStopButton.y + 3};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // In from outside each time: a hover is painted when the pointer enters.
    desktop().MoveMouse(main, kRestPoint);
    desktop().MoveMouse(main, over_stop);
    const auto look_until = std::chrono::steady_clock::now() + 200ms;
    bool hovered = false;
    while (!hovered && std::chrono::steady_clock::now() < look_until) {
      hovered = desktop().PixelAt(main, over_stop) == kButtonHoverColor;
      if (!hovered) std::this_thread::sleep_for(10ms);
    }
    if (hovered) break;
    if (std::chrono::steady_clock::now() >= deadline)
      throw HarnessError("the main window shows no hover within " +
                         std::to_string(timeout.count()) + " ms of its fade-in");
  }
  desktop().MoveMouse(main, kRestPoint);
  desktop().WaitForPixel(main, over_stop, kWindowColor);
}

int NightfoldTest::DeviceRow(const XWindow& dialog, const std::u16string& text) {
  // The pointer below the rows, so that none shows its hover colour.
  desktop().MoveMouse(dialog, {400, kDialogSize.height - 20});
  const platform::PixelGrid expected =
      RenderTextElement(text, {u"Tahoma", 10, kDialogTextColor, kDialogBackColor}, kRowSize);
  const auto deadline = std::chrono::steady_clock::now() + 5000ms;
  int fewest = kRowSize.width * kRowSize.height;
  for (;;) {
    const platform::PixelGrid shot = desktop().Screenshot(dialog);
    for (int row = 0; row < kMaxRows; ++row) {
      const platform::Rect area{kRowLeft, kRowTop + kRowPitch * row, kRowSize.width,
                                kRowSize.height};
      const int differing = DifferingPixels(Crop(shot, area), expected);
      if (differing == 0) return row;
      fewest = std::min(fewest, differing);
    }
    if (std::chrono::steady_clock::now() >= deadline)
      throw HarnessError("no row of the device dialog shows \"" + platform::ToUtf8(text) +
                         "\"; the closest differs in " + std::to_string(fewest) + " pixels (" +
                         SaveScreen("dialog-without-row").string() + ")");
    std::this_thread::sleep_for(50ms);
  }
}

void NightfoldTest::ChooseRow(const XWindow& dialog, int row, bool out2) {
  const int middle = kRowTop + kRowPitch * row + kRowSize.height / 2;
  if (out2) desktop().Click(dialog, {kToggleLeft + 18, middle});
  desktop().Click(dialog, {kRowLeft + 100, middle});
}

std::u16string NightfoldTest::RowText(const TestDevice& device, const std::u16string& rates) {
  return platform::FromUtf8(device.description) + rates;
}

XWindow NightfoldTest::StartOn(ChildProcess& copy, const TestDevice& device, bool out2) {
  const XWindow dialog = WaitForDialog(copy);
  ChooseRow(dialog, DeviceRow(dialog, RowText(device)), out2);
  return WaitForMainWindow(copy).window;
}

bool NightfoldTest::WordShows(const XWindow& main, platform::Rect button, platform::Color color) {
  const platform::PixelGrid shot = desktop().Screenshot(main);
  const std::optional<platform::Color> ink = StrongestInk(shot, button, kWindowColor);
  return ink && IsInkToward(*ink, kWindowColor, color, 0.9);
}

void NightfoldTest::WaitForWord(const XWindow& main, platform::Rect button, platform::Color color,
                                const std::string& what, Milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!WordShows(main, button, color)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      const platform::PixelGrid shot = desktop().Screenshot(main);
      const auto ink = StrongestInk(shot, button, kWindowColor);
      throw HarnessError(what + ": the button's word is not " + ColorText(color) + " after " +
                         std::to_string(timeout.count()) + " ms; its strongest ink is " +
                         (ink ? ColorText(*ink) : std::string("none")));
    }
    std::this_thread::sleep_for(20ms);
  }
}

void NightfoldTest::WaitForPlayToEnd(const XWindow& main, Milliseconds longest) {
  WaitForWord(main, kPlayButton, kPlayLitColor, "the play did not start");
  WaitForWord(main, kPlayButton, kButtonTextColor, "the play did not end", longest);
}

void NightfoldTest::DropFiles(const XWindow& main, const std::vector<fs::path>& files) {
  const ToolRun drop = desktop().Drop(main, files);
  if (drop.exit_code != 0) throw HarnessError("the drop was not taken: " + drop.output);
}

platform::Point NightfoldTest::PanelRow(int row) {
  return {kLeftPanel.x + 60, kLeftPanel.y + row * kPanelRowHeight + kPanelRowHeight / 2};
}

int NightfoldTest::ShownRows(const XWindow& main) {
  if (!picture_) picture_ = platform::DecodePng(resources::BackgroundPng());
  if (!picture_) throw HarnessError("the background picture does not decode");
  const platform::PixelGrid shot = desktop().Screenshot(main);
  // The panel's backdrop is the picture's part under it; the picture starts 26 rows down.
  const int picture_top = 26;
  int rows = 0;
  for (; rows < kLeftPanel.height / kPanelRowHeight; ++rows) {
    const int top = kLeftPanel.y + rows * kPanelRowHeight;
    const platform::Rect row{kLeftPanel.x, top, kLeftPanel.width, kPanelRowHeight};
    const platform::Rect backdrop{kLeftPanel.x, top - picture_top, kLeftPanel.width,
                                  kPanelRowHeight};
    if (DifferingPixels(Crop(shot, row), Crop(*picture_, backdrop)) == 0) break;
  }
  return rows;
}

void NightfoldTest::WaitForRows(const XWindow& main, int rows, Milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (int shown = ShownRows(main); shown != rows; shown = ShownRows(main)) {
    if (std::chrono::steady_clock::now() >= deadline)
      throw HarnessError("the list shows " + std::to_string(shown) + " rows, not " +
                         std::to_string(rows) + ", after " + std::to_string(timeout.count()) +
                         " ms");
    std::this_thread::sleep_for(50ms);
  }
}

AudioFile NightfoldTest::MakeFlac(const std::string& name, double seconds, SignalFormat format,
                                  std::uint64_t seed) {
  AudioFile file{folder() / name, {}};
  const auto signal =
      SeededSignal(Frames(seconds, format.rate), format.channels, format.bits, seed);
  if (!MakeWithFlac(signal, format, file.path)) throw HarnessError("flac could not make " + name);
  file.decoded = FloatBytes(FlacToolStereoFloat(file.path, format.channels, format.bits));
  if (file.decoded.empty()) throw HarnessError("flac -d could not decode " + name);
  return file;
}

AudioFile NightfoldTest::MakeWav(const std::string& name, double seconds, SignalFormat format,
                                 std::uint64_t seed) {
  AudioFile file{folder() / name, {}};
  const auto signal =
      SeededSignal(Frames(seconds, format.rate), format.channels, format.bits, seed);
  if (!MakeWithSox(signal, format, file.path,
                   "-t wav -e signed-integer -b " + std::to_string(format.bits)))
    throw HarnessError("sox could not make " + name);
  file.decoded = FloatBytes(SoxStereoFloat(file.path, format.channels));
  if (file.decoded.empty()) throw HarnessError("sox could not decode " + name);
  return file;
}

fs::path NightfoldTest::WriteText(const std::string& name, const std::string& text) {
  const fs::path path = folder() / name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::vector<unsigned char> NightfoldTest::SettingsBytes(const std::string& name, int output_channel,
                                                        bool rate96k, bool rate192k,
                                                        bool rate384k) {
  std::vector<unsigned char> bytes{0x9A, 0x3C, 0x34, 0x01};
  for (char c : name) bytes.insert(bytes.end(), {static_cast<unsigned char>(c), 0});
  bytes.insert(bytes.end(), {0x0D, 0x00, 0x0A, 0x00});
  bytes.insert(bytes.end(), {static_cast<unsigned char>(output_channel), rate96k, rate192k,
                             rate384k, 0x5F, 0x00, 0xFF});
  return bytes;
}

::testing::AssertionResult RecordedExactly(const std::vector<unsigned char>& recording,
                                           const std::vector<unsigned char>& expected) {
  const std::size_t common = std::min(recording.size(), expected.size());
  const auto parted = std::mismatch(expected.begin(), expected.begin() + common, recording.begin());
  if (parted.first != expected.begin() + common) {
    const std::size_t at = static_cast<std::size_t>(parted.first - expected.begin());
    return ::testing::AssertionFailure()
           << "the recording differs from the expected " << expected.size() << " bytes at byte "
           << at << " (recorded " << recording.size() << " bytes)";
  }
  if (recording.size() < expected.size())
    return ::testing::AssertionFailure() << "the recording holds only " << recording.size()
                                         << " of the expected " << expected.size() << " bytes";
  const auto sound = std::find_if(recording.begin() + static_cast<std::ptrdiff_t>(common),
                                  recording.end(), [](unsigned char b) { return b != 0; });
  if (sound != recording.end())
    return ::testing::AssertionFailure()
           << "after the expected " << expected.size() << " bytes the recording is not silent: "
           << "byte " << (sound - recording.begin()) << " of " << recording.size();
  return ::testing::AssertionSuccess();
}

std::vector<unsigned char> Joined(const std::vector<const std::vector<unsigned char>*>& parts) {
  std::vector<unsigned char> joined;
  for (const auto* part : parts) joined.insert(joined.end(), part->begin(), part->end());
  return joined;
}

}  // namespace nf::test
