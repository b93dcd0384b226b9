// timers.cpp — window timers over SDL timers. SDL runs the callbacks on its own thread; each
// posts a user event carrying the window and timer number and a serial that tells a live timer
// from one that was stopped (or restarted) after its event was posted. In tests, timers may run on
// the virtual clock instead: SleepMs posts their events.
#include "platform/timers.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/internal/timer_events.h"
#include "platform/internal/toolkit_state.h"
#include "platform/log.h"
#include "platform/testing.h"

namespace nf::platform {
namespace {

struct TimerRecord {
  SDL_TimerID id = 0;  // 0 for a timer on the virtual clock
  std::uintptr_t serial = 0;
  bool event_waiting = false;
  // A timer on the virtual clock (tests): its period and when it is next due.
  bool on_virtual_clock = false;
  std::uint32_t period_ms = 0;
  std::uint64_t due_ms = 0;
};

std::mutex timers_mutex;  // guards everything below; SDL is never called while it is held
std::map<std::pair<int, int>, TimerRecord> timers;  // by (window, timer)
std::map<std::uintptr_t, std::pair<int, int>> timer_of_serial;
std::set<int> open_windows;
std::uintptr_t last_serial = 0;
std::atomic<Uint32> event_type{0};
std::once_flag event_type_registered;
std::atomic<bool> push_failure_logged{false};  // since the last push that succeeded
std::atomic<bool> virtual_timers{false};

// Queues the event of the timer with `serial` for (window, timer).
void PostTimerEvent(std::pair<int, int> key, std::uintptr_t serial) {
  SDL_Event event{};
  event.type = event_type.load();
  event.user.windowID = static_cast<Uint32>(key.first);
  event.user.code = key.second;
  event.user.data1 = reinterpret_cast<void*>(serial);
  const int pushed = SDL_PushEvent(&event);
  if (pushed > 0) {
    push_failure_logged = false;
    return;
  }
  // Not queued (a full queue, or an event filter took it): nothing waits, so the next period
  // may post again. The serial is checked because the timer may have been stopped meanwhile.
  {
    std::lock_guard lock(timers_mutex);
    const auto found = timer_of_serial.find(serial);
    if (found != timer_of_serial.end()) timers[found->second].event_waiting = false;
  }
  // One line for a run of failures, not one a period.
  if (pushed < 0 && !push_failure_logged.exchange(true))
    LogFailure("platform", std::string("SDL_PushEvent(window timer): ") + SDL_GetError());
}

Uint32 Fire(Uint32 interval, void* param) {
  const auto serial = reinterpret_cast<std::uintptr_t>(param);
  std::pair<int, int> key;
  {
    std::lock_guard lock(timers_mutex);
    const auto found = timer_of_serial.find(serial);
    if (found == timer_of_serial.end()) return 0;  // stopped meanwhile: end this SDL timer
    key = found->second;
    TimerRecord& record = timers[key];
    if (record.event_waiting) return interval;
    record.event_waiting = true;
  }
  PostTimerEvent(key, serial);
  return interval;
}

// Forgets the timers matching `matches`; their SDL timers are removed after the lock is let go.
template <typename Matches>
void Forget(Matches matches) {
  std::vector<SDL_TimerID> ids;
  {
    std::lock_guard lock(timers_mutex);
    for (auto it = timers.begin(); it != timers.end();) {
      if (!matches(it->first)) {
        ++it;
        continue;
      }
      ids.push_back(it->second.id);
      timer_of_serial.erase(it->second.serial);
      it = timers.erase(it);
    }
  }
  for (const SDL_TimerID id : ids)
    if (id != 0) SDL_RemoveTimer(id);
}

}  // namespace

namespace toolkit {

Uint32 TimerEventType() {
  std::call_once(event_type_registered, [] { event_type.store(SDL_RegisterEvents(1)); });
  return event_type.load();
}

bool TakeTimerEvent(const SDL_Event& event) {
  std::lock_guard lock(timers_mutex);
  const auto found = timer_of_serial.find(reinterpret_cast<std::uintptr_t>(event.user.data1));
  if (found == timer_of_serial.end()) return false;
  timers[found->second].event_waiting = false;
  return true;
}

void NoteWindowOpen(int window, bool open) {
  std::lock_guard lock(timers_mutex);
  if (open)
    open_windows.insert(window);
  else
    open_windows.erase(window);
}

void RemoveTimersOf(int window) {
  Forget([window](const std::pair<int, int>& key) { return key.first == window; });
}

void RemoveAllTimers() {
  Forget([](const std::pair<int, int>&) { return true; });
}

void AdvanceVirtualTimers(std::uint64_t now_ms) {
  std::vector<std::pair<std::pair<int, int>, std::uintptr_t>> due;
  {
    std::lock_guard lock(timers_mutex);
    for (auto& [key, record] : timers) {
      if (!record.on_virtual_clock || record.due_ms > now_ms) continue;
      // Periods that passed while an event waited post nothing more, as with real timers.
      const std::uint64_t periods = (now_ms - record.due_ms) / record.period_ms + 1;
      record.due_ms += periods * record.period_ms;
      if (record.event_waiting) continue;
      record.event_waiting = true;
      due.push_back({key, record.serial});
    }
  }
  for (const auto& [key, serial] : due) PostTimerEvent(key, serial);
}

}  // namespace toolkit

bool AddWindowTimer(int window, int timer, std::uint32_t period_ms) {
  toolkit::TimerEventType();
  RemoveWindowTimer(window, timer);
  std::uintptr_t serial;
  const bool on_virtual_clock = virtual_timers.load();
  {
    std::lock_guard lock(timers_mutex);
    if (!open_windows.contains(window)) return false;
    serial = ++last_serial;
    TimerRecord record{0, serial, false};
    if (on_virtual_clock) {
      record.on_virtual_clock = true;
      record.period_ms = std::max<std::uint32_t>(period_ms, 1);
      record.due_ms = VirtualNowMs() + record.period_ms;
    }
    timers[{window, timer}] = record;
    timer_of_serial[serial] = {window, timer};
  }
  if (on_virtual_clock) return true;
  const SDL_TimerID id = SDL_AddTimer(period_ms, Fire, reinterpret_cast<void*>(serial));
  if (id == 0) LogFailure("platform", std::string("SDL_AddTimer: ") + SDL_GetError());
  std::lock_guard lock(timers_mutex);
  const auto found = timers.find({window, timer});
  if (id == 0) {
    if (found != timers.end() && found->second.serial == serial) {
      timers.erase(found);
      timer_of_serial.erase(serial);
    }
    return false;
  }
  // When another thread stopped it before its id was known, the SDL timer ends at its first call.
  if (found != timers.end() && found->second.serial == serial) found->second.id = id;
  return true;
}

void UseVirtualTimers(bool on) {
  virtual_timers = on;
}

bool WindowTimerRunning(int window, int timer) {
  std::lock_guard lock(timers_mutex);
  return timers.contains({window, timer});
}

void RemoveWindowTimer(int window, int timer) {
  Forget([window, timer](const std::pair<int, int>& key) {
    return key == std::pair<int, int>{window, timer};
  });
}

}  // namespace nf::platform
