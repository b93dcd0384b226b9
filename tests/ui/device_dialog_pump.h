// device_dialog_pump.h — the device dialog driven turn by turn, as its own loop would run it.
#pragma once

#include "ui/internal/device_dialog.h"

namespace nf::test {

// Runs the dialog's turns until the queue stays empty or the dialog ends.
inline ui::DialogOutcome PumpDeviceDialog() {
  for (int idle = 0; idle < 2;) {
    const ui::DialogTurn turn = ui::RunDeviceDialogTurn(0);
    if (turn.outcome != ui::DialogOutcome::Open) return turn.outcome;
    idle = turn.had_event ? 0 : idle + 1;
  }
  return ui::DialogOutcome::Open;
}

}  // namespace nf::test
