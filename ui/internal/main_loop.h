// main_loop.h — inside the user interface: the main loop in its parts, so that tests can put
// input into the queue between turns, and the input handlers the turns dispatch to.
#pragma once

#include "platform/platform.h"

namespace nf::ui {

// The loop's entry: the decoder engine started for the window, the paging set, the nine
// shortcuts added, the caption strip made the window's drag area, the window enabled, the
// media-player interface offered.
void EnterMainLoop();

struct MainLoopTurn {
  bool had_event = false;
  bool ended = false;  // ExitFromMainWindow has run: the loop returns now
};
// Waits up to wait_ms (negative: no limit) for one event and dispatches it.
MainLoopTurn RunMainLoopTurn(int wait_ms);

// The handlers of the input events (input_dispatch.cpp).
void DispatchShortcut(int command);
void DispatchLeftButtonDown();
void DispatchHover(int element, bool entered);

// The desktop's media keys and now-playing controls (media_controls.cpp). Offered at the loop's
// entry, where there is a session bus; a command is handled as the window's key for it, under
// the same conditions, whether the window is minimised or not; the desktop is told what the
// window shows of the play after every event.
void StartMediaControls();
void DispatchMediaCommand(int command);
void PublishPlayState();

}  // namespace nf::ui
