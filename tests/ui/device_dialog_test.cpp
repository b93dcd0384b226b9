// The device dialog driven through the window system's queue: its layout and colours, what a
// click on a row, a toggle or the close mark does, the refusal of an excluded device, the hover
// colour, and Escape, which like everything else counts only with the cursor over the dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/fake_output.h"
#include "tests/ui/device_dialog_pump.h"
#include "tests/ui/main_window_fixture.h"

namespace nf::test {
namespace {

using platform::Color;
using platform::PixelGrid;
using platform::Rect;
using ui::DialogOutcome;

constexpr int kDialog = ui::DeviceDialog;

int Row(int k) {
  return ui::DeviceRowFirst + k;
}
int Toggle(int k) {
  return ui::OutputToggleFirst + k;
}

// Rows 0, 1 and 4 can be chosen (4 only to be refused by name); 2, 3 and 5 are grey.
std::vector<FakeDevice> SixDevices() {
  FakeDevice fireface = DeviceUpTo(u"RME Fireface UCX", 192000, 4);  // second pair at 2
  FakeDevice null_output = DeviceUpTo(u"Null Output", 48000, 2);
  FakeDevice only_48k{u"48k Only Box", {48000, 96000}, {0, 0, 0, 0}, false};
  FakeDevice broken = DeviceUpTo(u"Broken Card", 192000, 4);
  broken.init_fails = true;
  FakeDevice realtek = DeviceUpTo(u"ReAlTeK HD Audio", 96000, 8);
  realtek.channel_groups[2] = 1;
  FakeDevice grey_realtek{u"REALTEK grey", {}, {0, 0}, false};
  return {fireface, null_output, only_48k, broken, realtek, grey_realtek};
}

// On a real X server (NF_TEST_DISPLAY=x11) the pointer is parked away from the dialog, so that
// only the test's own input moves the cursor.
void ParkPointer() {
  const char* display = std::getenv("NF_TEST_DISPLAY");
  if (!display || std::string(display) != "x11") return;
  if (std::system("xdotool mousemove 0 0 >/dev/null 2>&1") != 0)
    std::printf("xdotool could not park the pointer: the dialog may see it\n");
}

class DeviceDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ParkPointer();
    StartOffscreenToolkit();
    platform::UseVirtualClock(true);
    platform::RecordMessageBoxes(true);
    ui::InitPalette();
    ui::LoadFonts();
    fake_ = &BindFakeOutput();
    ui::ChooseDevice({}, 0);
  }
  void TearDown() override {
    ui::ChooseDevice({}, 0);
    platform::RecordMessageBoxes(false);
    platform::UseVirtualClock(false);
    platform::StopToolkit();
  }

  void Open(std::vector<FakeDevice> devices) {
    fake_->devices = std::move(devices);
    fake_->calls.clear();
    ASSERT_TRUE(ui::BuildDeviceDialog());
    ASSERT_TRUE(platform::WindowExists(kDialog));
  }

  static platform::Point Centre(int element) {
    const Rect r = *platform::ElementRect(element);
    return {r.x + r.width / 2, r.y + r.height / 2};
  }
  static void Click(int x, int y) { platform::SimulateLeftButtonDown(kDialog, x, y); }
  static void ClickOn(int element) { Click(Centre(element).x, Centre(element).y); }
  static void MoveTo(int x, int y) { platform::SimulateMouseMove(kDialog, x, y); }
  static void MoveOnto(int element) { MoveTo(Centre(element).x, Centre(element).y); }
  static void PressEscape() { platform::SimulateKeyPress(kDialog, platform::KeyEscape, 0); }

  static PixelGrid Screen() { return WindowPixels(kDialog); }
  static bool RowInk(const PixelGrid& grid, int k, Color ink) {
    return TextIn(grid, *platform::ElementRect(Row(k)), kDialogBackColor, ink);
  }
  static PixelGrid Part(const PixelGrid& grid, Rect r) {
    PixelGrid part{r.width, r.height, {}};
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) part.pixels.push_back(grid.At(x, y));
    return part;
  }

  FakeOutput* fake_ = nullptr;
};

TEST_F(DeviceDialog, LaysOutTheCloseMarkHeadingRowsAndToggles) {
  Open(SixDevices());
  const platform::Size screen = platform::ScreenSize();
  // Centred; a screen smaller than the dialog shows it from its top-left corner.
  EXPECT_EQ(platform::WindowScreenRect(kDialog),
            (Rect{std::max(0, (screen.width - 820) / 2), std::max(0, (screen.height - 520) / 2),
                  820, 520}));
  struct Case {
    int element;
    Rect rect;
  };
  const Case cases[] = {
      {ui::DialogCloseMark, {770, 0, 50, 36}},
      {ui::DialogHeading, {0, 8, 770, 24}},
      {Row(0), {20, 60, 720, 22}},
      {Toggle(0), {750, 60, 36, 22}},
      {Row(1), {20, 92, 720, 22}},
      {Toggle(1), {750, 92, 36, 0}},
      {Row(2), {20, 124, 720, 22}},
      {Toggle(2), {750, 124, 36, 22}},
      {Row(3), {20, 156, 720, 22}},
      {Toggle(3), {750, 156, 36, 0}},
      {Row(4), {20, 188, 720, 22}},
      {Toggle(4), {750, 188, 36, 22}},
      {Row(5), {20, 220, 720, 22}},
      {Toggle(5), {750, 220, 36, 0}},
  };
  for (const auto& [element, rect] : cases)
    EXPECT_EQ(platform::ElementRect(element), rect) << element;
  EXPECT_FALSE(platform::ElementExists(Row(6)));
  EXPECT_FALSE(platform::ElementExists(Toggle(6)));

  const PixelGrid grid = Screen();
  // The close mark: two lines crossing at (27, 18) of the mark, from (20, 11) to (34, 25) and
  // from (20, 25) to (34, 11).
  for (const auto& [x, y] : {std::pair{20, 11}, {34, 25}, {20, 25}, {34, 11}, {27, 18}})
    EXPECT_EQ(grid.At(770 + x, y), kDialogTextColor) << x << "," << y;
  for (const auto& [x, y] : {std::pair{19, 10}, {35, 26}, {27, 11}, {2, 2}, {48, 34}})
    EXPECT_EQ(grid.At(770 + x, y), kDialogBackColor) << x << "," << y;
  // The heading, centred across its 770 pixels.
  const int heading_width = platform::TextWidth(ui::DialogFont, u"Select ASIO driver");
  const int heading_left = (770 - heading_width) / 2;
  EXPECT_TRUE(TextIn(grid, {0, 8, 770, 24}, kDialogBackColor, kDialogTextColor));
  EXPECT_FALSE(HasInk(grid, {0, 0, heading_left, 40}, kDialogBackColor));
  EXPECT_FALSE(HasInk(grid,
                      {heading_left + heading_width, 0, 770 - heading_left - heading_width, 40},
                      kDialogBackColor));
  // Usable rows in the text colour, the others grey; a toggle only where there is a second pair,
  // which a grey row may have too (48 kHz only, four channels), but not a device that would not
  // start.
  for (const int k : {0, 1, 4}) EXPECT_TRUE(RowInk(grid, k, kDialogTextColor)) << k;
  for (const int k : {2, 3, 5}) EXPECT_TRUE(RowInk(grid, k, kDialogGreyColor)) << k;
  for (const int k : {0, 2, 4})
    EXPECT_TRUE(TextIn(grid, {750, 60 + 32 * k, 36, 22}, kDialogBackColor, kDialogTextColor)) << k;
  for (const int k : {1, 3, 5})
    EXPECT_FALSE(HasInk(grid, {740, 60 + 32 * k, 80, 32}, kDialogBackColor)) << k;
  // Nothing else: below the last row and between rows and toggles the dialog is empty.
  EXPECT_FALSE(HasInk(grid, {0, 250, 820, 270}, kDialogBackColor));
  EXPECT_FALSE(HasInk(grid, {0, 40, 820, 20}, kDialogBackColor));
}

TEST_F(DeviceDialog, TestsEachDeviceOnceAndLeavesNoneOpen) {
  Open(SixDevices());
  std::vector<std::string> expected;
  const auto calls_of = [](int device, int rate_checks, int channel_asks, bool starts) {
    std::vector<std::string> calls{"Orva_ASIO_GetDeviceInfo " + std::to_string(device),
                                   "Orva_ASIO_Init " + std::to_string(device)};
    if (starts) {
      calls.insert(calls.end(), rate_checks, "Orva_ASIO_CheckRate 0");
      calls.insert(calls.end(), channel_asks, "Orva_ASIO_ChannelGetInfo 0");
    }
    calls.push_back("Orva_ASIO_Free 0");
    return calls;
  };
  for (const auto& device : {calls_of(0, 8, 5, true),   // to 192k: 352.8 and 384 refused
                             calls_of(1, 4, 3, true),   // 88.2 and 96 refused; two channels
                             calls_of(2, 1, 5, true),   // 44.1 refused; four channels
                             calls_of(3, 0, 0, false),  // will not start: freed all the same
                             calls_of(4, 6, 9, true),   // to 96k; eight channels
                             calls_of(5, 1, 3, true)})
    expected.insert(expected.end(), device.begin(), device.end());
  expected.push_back("Orva_ASIO_GetDeviceInfo 6");  // no seventh device: the list ends
  std::vector<std::string> seen;
  for (const auto& call : fake_->calls) {
    const bool by_device = call.name == "Orva_ASIO_GetDeviceInfo" || call.name == "Orva_ASIO_Init";
    seen.push_back(call.name + " " + std::to_string(by_device ? call.channel : 0));
    if (call.name == "Orva_ASIO_Init") {
      EXPECT_EQ(call.value, 0);
    }
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(fake_->initialised, -1);
}

TEST_F(DeviceDialog, ListsTwelveDevicesAtMost) {
  std::vector<FakeDevice> devices;
  for (int d = 0; d < 14; ++d)
    devices.push_back(DeviceUpTo(u"Device " + std::u16string(1, char16_t(u'A' + d)), 48000));
  Open(devices);
  for (int k = 0; k < 12; ++k) EXPECT_TRUE(platform::ElementExists(Row(k))) << k;
  EXPECT_FALSE(platform::ElementExists(Row(12)));
  for (const auto& call : fake_->calls) EXPECT_LT(call.channel, 12) << call.name;
  const Rect last = *platform::ElementRect(Row(11));
  EXPECT_EQ(last.y + last.height, 60 + 32 * 11 + 22);  // 434: still inside the 520 pixels
}

TEST_F(DeviceDialog, AClickOnAUsableRowChoosesItsDevice) {
  Open(SixDevices());
  ClickOn(Row(1));
  EXPECT_EQ(PumpDeviceDialog(), DialogOutcome::Chosen);
  EXPECT_FALSE(platform::WindowExists(kDialog));
  EXPECT_EQ(ui::SelectedDevice.Name, u"Null Output");
  EXPECT_EQ(ui::SelectedDevice.Index, 1);
  EXPECT_EQ(ui::SelectedDevice.Status, 0);
  EXPECT_EQ(ui::SelectedDevice.Rate44k1, 1);
  EXPECT_EQ(ui::SelectedDevice.Rate48k, 1);
  EXPECT_EQ(ui::SelectedDevice.Rate96k, 0);
  EXPECT_EQ(ui::SelectedDeviceIndex, 1);
  EXPECT_EQ(ui::OutputChannel, 0);
  EXPECT_EQ(platform::TakeVirtualSleeps(), std::vector<std::uint32_t>{20});
  EXPECT_TRUE(platform::TakeMessageBoxes().empty());

  // The whole record is copied, second pair and all; "Out 1" plays on channels 0 and 1.
  Open(SixDevices());
  ClickOn(Row(0));
  EXPECT_EQ(PumpDeviceDialog(), DialogOutcome::Chosen);
  EXPECT_EQ(ui::SelectedDevice.Name, u"RME Fireface UCX");
  EXPECT_EQ(ui::SelectedDevice.Out2Channel, 2);
  EXPECT_EQ(ui::SelectedDevice.Rate192k, 1);
  EXPECT_EQ(ui::SelectedDevice.Rate384k, 0);
  EXPECT_EQ(ui::SelectedDeviceIndex, 0);
  EXPECT_EQ(ui::OutputChannel, 0);
}

TEST_F(DeviceDialog, GreyRowsAndEmptyPlacesTakeNoClick) {
  Open(SixDevices());
  Click(760, 135);                                // row 2's toggle switches, but the row stays grey
  for (const int k : {2, 3, 5}) ClickOn(Row(k));  // 44.1 refused, not started, excluded and grey
  Click(400, 300);                                // below the rows
  Click(745, 70);                                 // between row 0 and its toggle
  Click(760, 100);                                // where row 1 would have its toggle
  EXPECT_EQ(PumpDeviceDialog(), DialogOutcome::Open);
  EXPECT_TRUE(platform::WindowExists(kDialog));
  EXPECT_TRUE(platform::TakeMessageBoxes().empty());
  EXPECT_EQ(ui::SelectedDevice.Name, u"");
}

TEST_F(DeviceDialog, TheToggleChoosesTheSecondPairOfItsOwnRowOnly) {
  struct Case {
    const char* what;
    std::vector<int> toggles_clicked;
    int row_chosen;
    std::int8_t output_channel;
  };
  const Case cases[] = {
      {"Out 2 on the four-channel device", {0}, 0, 2},
      {"Out 2 and back to Out 1", {0, 0}, 0, 0},
      {"three clicks: Out 2", {0, 0, 0}, 0, 2},
      {"another row's toggle changes nothing", {4}, 0, 0},
      {"the eight-channel device's mark on channel 2", {0, 4}, 0, 2},
      {"a row without a second pair has no toggle to click", {1}, 1, 0},
  };
  for (const Case& c : cases) {
    ui::ChooseDevice({}, 0);
    Open(SixDevices());
    for (const int k : c.toggles_clicked) Click(760, 60 + 32 * k + 11);
    ClickOn(Row(c.row_chosen));
    EXPECT_EQ(PumpDeviceDialog(), DialogOutcome::Chosen) << c.what;
    EXPECT_EQ(ui::SelectedDeviceIndex, c.row_chosen) << c.what;
    EXPECT_EQ(ui::OutputChannel, c.output_channel) << c.what;
  }
}

TEST_F(DeviceDialog, TheToggleReadsOut2AfterOneClickAndOut1AfterTwo) {
  Open(SixDevices());
  const Rect toggle0{750, 60, 36, 22};
  const Rect toggle4{750, 188, 36, 22};
  const PixelGrid before = Screen();
  ASSERT_EQ(Part(before, toggle0).pixels, Part(before, toggle4).pixels);  // both "Out 1"
  Click(760, 71);
  ASSERT_EQ(PumpDeviceDialog(), DialogOutcome::Open);
  const PixelGrid one = Screen();
  EXPECT_NE(Part(one, toggle0).pixels, Part(one, toggle4).pixels);
  EXPECT_TRUE(TextIn(one, toggle0, kDialogBackColor, kDialogTextColor));
  Click(760, 199);  // row 4's toggle: now both read "Out 2"
  ASSERT_EQ(PumpDeviceDialog(), DialogOutcome::Open);
  const PixelGrid two = Screen();
  EXPECT_EQ(Part(two, toggle0).pixels, Part(two, toggle4).pixels);
  EXPECT_EQ(Part(two, toggle0).pixels, Part(one, toggle0).pixels);
  Click(760, 71);
  ASSERT_EQ(PumpDeviceDialog(), DialogOutcome::Open);
  EXPECT_EQ(Part(Screen(), toggle0).pixels, Part(before, toggle0).pixels);  // "Out 1" again
}

TEST_F(DeviceDialog, AnExcludedDeviceIsRefusedWithAMessageAndTheDialogStays) {
  Open(SixDevices());
  ClickOn(Row(4));  // "ReAlTeK HD Audio", which accepts 44.1 kHz
  EXPECT_EQ(PumpDeviceDialog(), DialogOutcome::Open);
  EXPECT_EQ(platform::TakeMessageBoxes(),
            (std::vector<platform::MessageBoxRecord>{
                {u"ASIO", u"Selected device doesn't support Vantril engine.", 0x1040}}));
  ClickOn(Row(5));  // "REALTEK grey": refuses 44.1 kHz, so silent
  EXPECT_EQ(PumpDeviceDialog(), DialogOutcome::Open);
  EXPECT_TRUE(platform::TakeMessageBoxes().empty());
  EXPECT_EQ(ui::SelectedDevice.Name, u"");
  // The refusal leaves the choice open.
  ClickOn(Row(1));
  EXPECT_EQ(PumpDeviceDialog(), DialogOutcome::Chosen);
  EXPECT_EQ(ui::SelectedDevice.Name, u"Null Output");
}

TEST_F(DeviceDialog, TheRowUnderTheMouseTakesTheHoverColour) {
  Open(SixDevices());
  const auto colours = [&] {
    const PixelGrid grid = Screen();
    std::string seen;
    for (int k = 0; k < 6; ++k)
      seen += RowInk(grid, k, kDialogHoverColor)  ? 'H'
              : RowInk(grid, k, kDialogTextColor) ? 'T'
              : RowInk(grid, k, kDialogGreyColor) ? 'G'
                                                  : '?';
    return seen;
  };
  struct Step {
    const char* what;
    int x, y;  // client coordinates of the dialog
    std::string rows;
  };
  const Step steps[] = {
      {"at rest", 400, 400, "TTGGTG"},
      {"onto row 0", 100, 70, "HTGGTG"},
      {"along row 0", 700, 61, "HTGGTG"},
      {"onto row 1", 100, 100, "THGGTG"},
      {"a grey row stays grey", 100, 130, "TTGGTG"},
      {"the excluded row hovers like any other", 100, 195, "TTGGHG"},
      {"onto row 1 again", 100, 100, "THGGTG"},
      {"quickly out of the dialog: row 1 keeps its hover", -30, 100, "THGGTG"},
      {"further out", 900, 600, "THGGTG"},
      {"back over the dialog, off the rows", 400, 400, "TTGGTG"},
      {"just below row 0: its 22 pixels end at 81", 100, 82, "TTGGTG"},
      {"its last line", 100, 81, "HTGGTG"},
      {"its first column", 20, 70, "HTGGTG"},
      {"left of it", 19, 70, "TTGGTG"},
  };
  for (const Step& step : steps) {
    MoveTo(step.x, step.y);
    ASSERT_EQ(PumpDeviceDialog(), DialogOutcome::Open) << step.what;
    EXPECT_EQ(colours(), step.rows) << step.what;
  }
}

TEST_F(DeviceDialog, EscapeAndTheCloseMarkLeaveOnlyWithTheCursorOverTheDialog) {
  Open(SixDevices());
  MoveTo(-5, 200);  // just left of the dialog
  PressEscape();
  EXPECT_EQ(PumpDeviceDialog(), DialogOutcome::Open);
  MoveTo(400, 530);  // just below it
  PressEscape();
  EXPECT_EQ(PumpDeviceDialog(), DialogOutcome::Open);
  EXPECT_TRUE(platform::WindowExists(kDialog));
  MoveTo(819, 519);  // its last pixel
  PressEscape();
  EXPECT_EQ(PumpDeviceDialog(), DialogOutcome::Left);
  EXPECT_FALSE(platform::WindowExists(kDialog));
  EXPECT_EQ(ui::SelectedDevice.Name, u"");

  Open(SixDevices());
  Click(769, 18);  // just left of the close mark
  Click(790, 36);  // just below it
  EXPECT_EQ(PumpDeviceDialog(), DialogOutcome::Open);
  Click(770, 0);  // its first pixel
  EXPECT_EQ(PumpDeviceDialog(), DialogOutcome::Left);
  EXPECT_FALSE(platform::WindowExists(kDialog));
  EXPECT_EQ(ui::SelectedDevice.Name, u"");
  EXPECT_TRUE(platform::TakeMessageBoxes().empty());
  EXPECT_EQ(fake_->initialised, -1);
}

TEST_F(DeviceDialog, WithoutADeviceOnlyTheHeadingAndTheCloseMarkShow) {
  Open({});
  for (int k = 0; k < 12; ++k) {
    EXPECT_FALSE(platform::ElementExists(Row(k))) << k;
    EXPECT_FALSE(platform::ElementExists(Toggle(k))) << k;
  }
  const PixelGrid grid = Screen();
  EXPECT_TRUE(HasInk(grid, {0, 8, 770, 24}, kDialogBackColor));
  EXPECT_TRUE(HasInk(grid, {770, 0, 50, 36}, kDialogBackColor));
  EXPECT_FALSE(HasInk(grid, {0, 36, 820, 484}, kDialogBackColor));
  EXPECT_FALSE(HasInk(grid, {0, 0, 770, 8}, kDialogBackColor));
  Click(100, 70);  // where a first row would be
  EXPECT_EQ(PumpDeviceDialog(), DialogOutcome::Open);
  MoveTo(400, 300);
  PressEscape();
  EXPECT_EQ(PumpDeviceDialog(), DialogOutcome::Left);
}

// The real pointer and keyboard of an X server (NF_TEST_DISPLAY=x11 under Xvfb, with xdotool).
TEST_F(DeviceDialog, OnAnXServerTheRealPointerAndKeysDriveIt) {
  const char* display = std::getenv("NF_TEST_DISPLAY");
  if (!display || std::string(display) != "x11" || std::system("xdotool version >/dev/null 2>&1"))
    GTEST_SKIP() << "needs NF_TEST_DISPLAY=x11 and xdotool";
  const auto xdotool = [](const std::string& args) {
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str());
  };
  // Turns until the dialog ends or a second passes.
  const auto run_for_a_while = [] {
    for (int turn = 0; turn < 100; ++turn) {
      const DialogOutcome outcome = ui::RunDeviceDialogTurn(10).outcome;
      if (outcome != DialogOutcome::Open) return outcome;
    }
    return DialogOutcome::Open;
  };
  Open(SixDevices());
  platform::ShowWindow(kDialog);
  const Rect dialog = *platform::WindowScreenRect(kDialog);
  const auto at = [&](int x, int y) {
    return std::to_string(dialog.x + x) + " " + std::to_string(dialog.y + y);
  };
  ASSERT_EQ(xdotool("mousemove " + at(100, 100)), 0);  // over row 1
  EXPECT_EQ(run_for_a_while(), DialogOutcome::Open);
  EXPECT_TRUE(RowInk(Screen(), 1, kDialogHoverColor));
  ASSERT_EQ(xdotool("mousemove " + at(-50, 100)), 0);  // out of the dialog
  ASSERT_EQ(xdotool("key Escape"), 0);
  EXPECT_EQ(run_for_a_while(), DialogOutcome::Open);
  EXPECT_TRUE(RowInk(Screen(), 1, kDialogHoverColor));             // left quickly: still hovered
  ASSERT_EQ(xdotool("mousemove " + at(760, 71) + " click 1"), 0);  // row 0's toggle
  EXPECT_EQ(run_for_a_while(), DialogOutcome::Open);
  ASSERT_EQ(xdotool("mousemove " + at(100, 70) + " click 1"), 0);  // row 0
  EXPECT_EQ(run_for_a_while(), DialogOutcome::Chosen);
  EXPECT_EQ(ui::SelectedDeviceIndex, 0);
  EXPECT_EQ(ui::OutputChannel, 2);

  Open(SixDevices());
  platform::ShowWindow(kDialog);
  ASSERT_EQ(xdotool("mousemove " + at(400, 400) + " key Escape"), 0);
  EXPECT_EQ(run_for_a_while(), DialogOutcome::Left);
  EXPECT_FALSE(platform::WindowExists(kDialog));
}

// A picture of the dialog to look at: six devices, row 1 under the mouse, row 0 on "Out 2".
TEST_F(DeviceDialog, Screenshot) {
  Open(SixDevices());
  Click(760, 71);
  MoveTo(300, 100);
  ASSERT_EQ(PumpDeviceDialog(), DialogOutcome::Open);
  const std::string path = SaveWindowPng(kDialog, "device_dialog");
  ASSERT_FALSE(path.empty());
  std::printf("screenshot: %s\n", path.c_str());
}

}  // namespace
}  // namespace nf::test
