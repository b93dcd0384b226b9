// device_dialog.cpp — the dialog that lists the output devices with the rates each accepted just
// now and, where a device has one, a toggle for its second stereo pair. A click on a usable row
// chooses that device; the close mark or Escape leaves without a choice, which ends the program.
// Input counts only while the cursor is over the dialog.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/asio_output.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "playback/playback_state.h"
#include "ui/internal/device_dialog.h"
#include "ui/ui.h"

namespace nf::ui {
namespace {

using platform::Point;
using platform::Rect;

constexpr int DialogWidth = 820;
constexpr int DialogHeight = 520;
constexpr int RowPitch = 32;
constexpr int RowHeight = 22;

constexpr std::u16string_view ExcludedDeviceMessage =
    u"Selected device doesn't support Vantril engine.";

// One listed device with what the user can change of its row: the text colour (hover) and the
// toggle (whether it reads "Out 2").
struct DialogRow {
  engine::DeviceEntry entry;
  platform::Color text_color = 0;
  bool out2 = false;
};
std::vector<DialogRow> Rows;  // row k describes device k

int RowElement(std::size_t k) {
  return DeviceRowFirst + static_cast<int>(k);
}
int ToggleElement(std::size_t k) {
  return OutputToggleFirst + static_cast<int>(k);
}
int RowTop(int k) {
  return 60 + RowPitch * k;
}

bool CursorInside(std::optional<Rect> rect, Point cursor) {
  return rect && rect->Contains(cursor);
}
bool CursorOverElement(int element, Point cursor) {
  return CursorInside(platform::ElementScreenRect(element), cursor);
}

void PaintCloseMark() {
  if (!platform::StartDrawing(DialogCloseMark)) return;
  platform::FillBox(0, 0, 50, 36, DialogBackColor);
  platform::DrawLine(20, 11, 15, 15, DialogTextColor);   // (20, 11) to (34, 25)
  platform::DrawLine(20, 25, 15, -15, DialogTextColor);  // (20, 25) to (34, 11)
  platform::StopDrawing();
}

std::u16string NameOf(const engine::OrvaDeviceInfo& info) {
  // The launch sequence has switched the library to UTF-16 names.
  return info.name ? std::u16string(static_cast<const char16_t*>(info.name)) : std::u16string();
}

// Tests device d and adds its row; false when there is no device d.
bool ListDevice(int d) {
  engine::OrvaDeviceInfo info{};
  if (!engine::asio_output.Orva_ASIO_GetDeviceInfo(static_cast<std::uint32_t>(d), &info))
    return false;
  DialogRow& row = Rows.emplace_back();
  engine::DeviceEntry& entry = row.entry;
  entry.Name = NameOf(info);
  if (IsExcludedDeviceName(entry.Name)) entry.Status = 4;
  // Each device is initialised only for the probes; none stays open while the dialog waits,
  // and a card asked of a sound server for them goes back to it at once (a play asks again).
  if (!playback::InitOutputDevice(d, engine::OrvaInitProbe)) {
    ProbeDeviceRates(entry);
    ProbeOutputPairs(entry);
  }
  engine::asio_output.Orva_ASIO_Free();
  playback::ReleaseOutputCard();

  const int row_element = DeviceRowFirst + d;
  platform::CreateTextElement(row_element, DeviceDialog, {20, RowTop(d), 0, 0},
                              CutDeviceName(entry.Name));
  row.text_color = DialogTextColor;
  platform::SetTextElementColors(row_element, row.text_color, DialogBackColor);
  entry.Index = static_cast<std::int8_t>(d);
  if (entry.Rate44k1) {
    platform::SetTextElementText(row_element, DeviceRowText(entry));
  } else {
    row.text_color = DialogGreyColor;
    platform::SetTextElementColors(row_element, row.text_color, DialogBackColor);
  }
  platform::ResizeElement(row_element, {20, RowTop(d), 720, RowHeight});

  const int toggle = OutputToggleFirst + d;
  platform::CreateTextElement(toggle, DeviceDialog, {750, RowTop(d), 36, 0}, u" ");
  platform::SetTextElementColors(toggle, DialogTextColor, DialogBackColor);
  if (entry.Out2Channel > 0) {
    platform::SetTextElementText(toggle, u"Out 1");
    platform::ResizeElement(toggle, {750, RowTop(d), 36, RowHeight});
  }
  return true;
}

void CloseDialog() {
  platform::RemoveAllShortcuts(DeviceDialog);
  platform::CloseWindow(DeviceDialog);
}

void FreeRows() {
  Rows.clear();
  Rows.shrink_to_fit();
}

void ChooseRow(std::size_t k) {
  const DialogRow& row = Rows[k];
  const std::int8_t channel = row.entry.Out2Channel > 0 && row.out2 ? row.entry.Out2Channel : 0;
  ChooseDevice(row.entry, channel);
  CloseDialog();
  platform::SleepMs(20);
  FreeRows();
}

DialogOutcome LeaveDialog() {
  CloseDialog();
  FreeRows();
  return DialogOutcome::Left;
}

DialogOutcome OnLeftButton(Point cursor) {
  for (std::size_t k = 0; k < Rows.size(); ++k) {
    DialogRow& row = Rows[k];
    if (CursorOverElement(ToggleElement(k), cursor) && row.entry.Out2Channel > 0) {
      row.out2 = !row.out2;
      platform::SetTextElementText(ToggleElement(k), row.out2 ? u"Out 2" : u"Out 1");
    }
  }
  for (std::size_t k = 0; k < Rows.size(); ++k) {
    // A grey row (44,100 Hz refused, or the device would not start) takes no click.
    if (!CursorOverElement(RowElement(k), cursor) || !Rows[k].entry.Rate44k1) continue;
    if (Rows[k].entry.Status == 0) {
      ChooseRow(k);
      return DialogOutcome::Chosen;
    }
    platform::ShowMessageBox(u"ASIO", ExcludedDeviceMessage,
                             platform::MessageSystemModal | platform::MessageIconInformation);
    break;
  }
  if (CursorOverElement(DialogCloseMark, cursor)) return LeaveDialog();
  return DialogOutcome::Open;
}

void OnMouseMove(Point cursor) {
  for (std::size_t k = 0; k < Rows.size(); ++k) {
    DialogRow& row = Rows[k];
    const bool over = CursorOverElement(RowElement(k), cursor);
    platform::Color wanted = row.text_color;
    if (over && row.text_color == DialogTextColor) wanted = DialogHoverColor;
    if (!over && row.text_color == DialogHoverColor) wanted = DialogTextColor;
    if (wanted == row.text_color) continue;
    row.text_color = wanted;
    platform::SetTextElementColors(RowElement(k), wanted, DialogBackColor);
  }
}

}  // namespace

bool BuildDeviceDialog() {
  FreeRows();
  const platform::Size screen = platform::ScreenSize();
  const Rect place{(screen.width - std::min(screen.width, DialogWidth)) / 2,
                   (screen.height - std::min(screen.height, DialogHeight)) / 2, DialogWidth,
                   DialogHeight};
  if (!platform::OpenWindow(DeviceDialog, place, u"audio device", platform::WindowBorderless)) {
    platform::LogFailure("ui", "BuildDeviceDialog: the device dialog could not be opened");
    return false;
  }
  platform::SetWindowColor(DeviceDialog, DialogBackColor);
  platform::SetWindowTopMost(DeviceDialog, true);
  platform::ReportMouseMoves(DeviceDialog, true);  // for the rows' hover colour
  platform::CreateCanvas(DialogCloseMark, DeviceDialog, {770, 0, 50, 36});
  PaintCloseMark();

  platform::SetDefaultElementFont(DialogFont);
  platform::CreateTextElement(DialogHeading, DeviceDialog, {0, 8, 0, 0}, u"Select ASIO driver",
                              platform::TextCentred);
  platform::SetTextElementColors(DialogHeading, DialogTextColor, DialogBackColor);
  platform::AddShortcut(DeviceDialog, platform::KeyEscape, 0, DialogEscapeCommand);
  platform::ResizeElement(DialogHeading, {0, 8, 770, 24});

  // Excluded devices are tested and listed like the others; only choosing them is refused.
  for (int d = 0; d < MaxListedDevices && ListDevice(d); ++d) {
  }
  return true;
}

DialogTurn RunDeviceDialogTurn(int wait_ms) {
  const auto event = platform::WaitEvent(wait_ms);
  const Point cursor = platform::CursorScreenPosition();
  DialogTurn turn{DialogOutcome::Open, event.has_value()};
  // Away from the dialog nothing counts, Escape included; a row left quickly keeps its hover
  // colour until the cursor is back.
  if (!event || !CursorInside(platform::WindowScreenRect(DeviceDialog), cursor)) return turn;
  switch (event->kind) {
    case platform::EventKind::LeftButtonDown:
      turn.outcome = OnLeftButton(cursor);
      break;
    case platform::EventKind::MouseMove:
      OnMouseMove(cursor);
      break;
    case platform::EventKind::Shortcut:
      if (event->command == DialogEscapeCommand) turn.outcome = LeaveDialog();
      break;
    default:
      break;
  }
  return turn;
}

bool RunDeviceDialog() {
  if (!BuildDeviceDialog()) return false;
  for (;;) {
    const DialogOutcome outcome = RunDeviceDialogTurn(20).outcome;
    if (outcome != DialogOutcome::Open) return outcome == DialogOutcome::Chosen;
  }
}

}  // namespace nf::ui
