// timer_events.h — inside the platform only: how the event wait recognises timer events.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace nf::platform::toolkit {

// The SDL event type timers post (registered on first use).
Uint32 TimerEventType();
// True when the event's timer still runs; lets the timer post its next event.
bool TakeTimerEvent(const SDL_Event& event);
void NoteWindowOpen(int window, bool open);
// Queues the events of the timers on the virtual clock that are due at `now_ms` (SleepMs calls
// it once it has moved the virtual clock on).
void AdvanceVirtualTimers(std::uint64_t now_ms);

}  // namespace nf::platform::toolkit
