// device_dialog.h — inside the user interface: the device dialog in its two halves, built and
// then run turn by turn, so that tests can put input into the queue between turns; and the
// name cut of its rows.
#pragma once

#include <string>
#include <string_view>

namespace nf::ui {

// A device name as a row shows it: its first 60 characters (a character outside the Basic
// Multilingual Plane, two UTF-16 units, is never split).
std::u16string CutDeviceName(std::u16string_view name);

// Opens the dialog and lists the devices, testing each. False when the window cannot be opened.
bool BuildDeviceDialog();

enum class DialogOutcome {
  Open,    // still waiting for the user
  Chosen,  // a row was chosen; the dialog is closed
  Left,    // left by its close mark or Escape; the dialog is closed
};
struct DialogTurn {
  DialogOutcome outcome = DialogOutcome::Open;
  bool had_event = false;
};
// Waits up to wait_ms for one event and acts on it.
DialogTurn RunDeviceDialogTurn(int wait_ms);

}  // namespace nf::ui
