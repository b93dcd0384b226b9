// nightfold_session.h — what the program's cases share: its windows as a user finds them (the
// splash, the device dialog, the main window and its fade-in), choosing a device, the colours
// and places the window is drawn with, short audio files made by sox and flac with their own
// decodings as the float samples the device must receive, and waiting for a play to end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/desktop/desktop_fixture.h"
#include "tests/support/decoder_fixtures.h"

namespace nf::test {

// The window's colours as the design gives them (0xRRGGBB there).
inline constexpr platform::Color kWindowColor = platform::RgbColor(0x04, 0x02, 0x02);
inline constexpr platform::Color kButtonHoverColor = platform::RgbColor(0x20, 0x08, 0x04);
inline constexpr platform::Color kButtonTextColor = platform::RgbColor(0x71, 0x61, 0x47);
inline constexpr platform::Color kPlayLitColor = platform::RgbColor(0xE0, 0x50, 0x50);
inline constexpr platform::Color kPausedColor = platform::RgbColor(0xC0, 0xA0, 0x00);
inline constexpr platform::Color kDialogBackColor = platform::RgbColor(0x16, 0x16, 0x16);
inline constexpr platform::Color kDialogTextColor = platform::RgbColor(0xE6, 0xCD, 0xCD);

inline constexpr platform::Size kSplashSize{499, 299};
inline constexpr platform::Size kDialogSize{820, 520};
inline constexpr platform::Size kMainSize{999, 599};

// Places on the main window.
inline constexpr platform::Rect kStopButton{20, 570, 64, 29};
inline constexpr platform::Rect kPlayButton{84, 570, 64, 29};
inline constexpr platform::Rect kPauseButton{148, 570, 64, 29};
inline constexpr platform::Rect kCloseButton{949, 0, 50, 26};
inline constexpr platform::Rect kLeftPanel{20, 80, 310, 416};
inline constexpr int kPanelRowHeight = 26;
// Where the pointer rests while keys are pressed: over the window (so that it keeps the
// keyboard), away from every button (so that none shows its hover background).
inline constexpr platform::Point kRestPoint{500, 300};

// The rates a device offers, as the dialog lists them after its name.
inline const std::u16string kAllRates = u"  pcm 44.1/48.0/88.2/96.0/176.4/192.0/352.8/384.0 kHz";

// How the main window came up after a start or the device dialog.
struct MainWindowShown {
  XWindow window;
  std::vector<std::string> windows_seen;  // every other window of the copy, as it came
  std::vector<std::uint32_t> opacities;   // what the window asked for, in order, as read
};

// One short audio file and what the device must receive for it: 2-channel 32-bit float.
struct AudioFile {
  std::filesystem::path path;
  std::vector<unsigned char> decoded;
};

class NightfoldTest : public DesktopTest {
 protected:
  // Starts program/Nightfold (hiding DesktopTest's) once no copy of another run is up: the
  // single-copy rule goes by the executable's name, machine-wide, so a copy of another run
  // (another checkout's suite on a shared machine, a copy left over) would make this one end at
  // once. The case's own copies do not count. HarnessError after three minutes of waiting.
  ChildProcess& StartNightfold();

  XWindow WaitForSplash(ChildProcess& copy, Milliseconds timeout = 20000ms);
  XWindow WaitForDialog(ChildProcess& copy, Milliseconds timeout = 20000ms);
  // Waits for the main window and the end of its fade-in, noting the copy's other windows on
  // the way (a splash, a dialog) and the opacities the main window asked for, and then until
  // the window answers input (WaitUntilListening).
  MainWindowShown WaitForMainWindow(ChildProcess& copy, Milliseconds timeout = 20000ms);
  // After the fade-in the program drops whatever input is pending and settles for a moment
  // before its main loop runs; a click, key or close sent meanwhile is lost, as it would be for
  // a user. This waits until the stop button shows its hover background under the pointer,
  // which only the main loop paints, and leaves the pointer at kRestPoint with no hover shown.
  void WaitUntilListening(const XWindow& main, Milliseconds timeout = 10000ms);

  // The dialog's row (0 = the first device listed) that shows exactly `text`, compared pixel
  // for pixel with the text as the toolkit draws it; HarnessError when no row does.
  int DeviceRow(const XWindow& dialog, const std::u16string& text);
  // Clicks the row's output toggle first when `out2`, then the row.
  void ChooseRow(const XWindow& dialog, int row, bool out2 = false);
  // A first start up to the main window, choosing `device` in the dialog.
  XWindow StartOn(ChildProcess& copy, const TestDevice& device, bool out2 = false);
  static std::u16string RowText(const TestDevice& device, const std::u16string& rates = kAllRates);

  // The colour of a button's word: the most inked pixel of the button, which must lie on the
  // way from the window colour to `color`.
  bool WordShows(const XWindow& main, platform::Rect button, platform::Color color);
  void WaitForWord(const XWindow& main, platform::Rect button, platform::Color color,
                   const std::string& what, Milliseconds timeout = 20000ms);
  // Waits for the play word to light (the play has started) and then to go out again (the play
  // has ended and the device is closed).
  void WaitForPlayToEnd(const XWindow& main, Milliseconds longest);
  // Drops the files on the window's middle; the drag source must report the drop taken.
  void DropFiles(const XWindow& main, const std::vector<std::filesystem::path>& files);
  // The point in the left panel's row `row` of the page shown.
  static platform::Point PanelRow(int row);
  // How many rows of the left panel, from the top, show something over the panel's backdrop.
  int ShownRows(const XWindow& main);
  // Waits until the list shows `rows` rows: the files dropped have all been taken in, and the
  // window acts on input again (input that comes while files are taken in is dropped).
  void WaitForRows(const XWindow& main, int rows, Milliseconds timeout = 20000ms);

  // Files in the case's folder, made from a seeded signal.
  AudioFile MakeFlac(const std::string& name, double seconds, SignalFormat format,
                     std::uint64_t seed);
  AudioFile MakeWav(const std::string& name, double seconds, SignalFormat format,
                    std::uint64_t seed);
  std::filesystem::path WriteText(const std::string& name, const std::string& text);

  // "nf.is" as the program writes it for a device name (ASCII) and its choices.
  static std::vector<unsigned char> SettingsBytes(const std::string& name, int output_channel,
                                                  bool rate96k, bool rate192k, bool rate384k);

 private:
  std::vector<pid_t> own_copies_;
  std::optional<platform::PixelGrid> picture_;  // the background picture, once decoded
};

// Whether `recording` starts with `expected` and holds only silence after it; a message
// saying where they part otherwise.
::testing::AssertionResult RecordedExactly(const std::vector<unsigned char>& recording,
                                           const std::vector<unsigned char>& expected);
// The bytes of several files one after the other.
std::vector<unsigned char> Joined(const std::vector<const std::vector<unsigned char>*>& parts);

}  // namespace nf::test
