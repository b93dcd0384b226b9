// testing.h — the platform's hooks for tests and benchmarks, kept out of the program's own door:
// a virtual clock for the pauses, message boxes recorded instead of shown, drawing into memory,
// and input put into the same queue that WaitEvent reads, so that everything between the queue
// and the program is tested.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/events.h"

namespace nf::platform {

// While the virtual clock is on, SleepMs only advances it (and yields the processor, so a
// polling loop on another thread still makes progress) and records the pause.
void UseVirtualClock(bool on);
std::uint64_t VirtualNowMs();
// The pauses taken on the virtual clock since it was switched on or last taken, in order.
std::vector<std::uint32_t> TakeVirtualSleeps();

// True while timer `timer` of `window` runs (started and not stopped).
bool WindowTimerRunning(int window, int timer);
// While on (with the virtual clock), timers started from then on count the virtual clock instead
// of real time: a timer's event is queued once SleepMs has carried the clock to its period's end.
// Timers already running keep their clock.
void UseVirtualTimers(bool on);

// While set, `script` runs at the start of every WaitEvent, on the waiting thread, before the
// queue is looked at: a test acts there as a user would while the program waits, putting input
// into the queue with the Simulate calls below. An empty script ends it.
void ScriptEventWaits(std::function<void()> script);

// While recording, every opacity asked of a window is kept, with the virtual clock's time.
struct OpacityRecord {
  int window;
  std::uint8_t alpha;
  std::uint64_t at_ms;
  bool operator==(const OpacityRecord&) const = default;
};
void RecordWindowOpacity(bool on);
std::vector<OpacityRecord> TakeOpacityRecords();

// While on, ReserveZeroPages refuses as a system short of memory would.
void RefuseZeroPages(bool on);

// While recording, boxes are kept here instead of shown.
struct MessageBoxRecord {
  std::u16string caption;
  std::u16string text;
  std::uint32_t style;
  bool operator==(const MessageBoxRecord&) const = default;
};
void RecordMessageBoxes(bool on);
std::vector<MessageBoxRecord> TakeMessageBoxes();

// While answering, ChooseFilesToOpen shows no chooser: it records what it was asked and returns
// `answer` (a list of paths, empty for a cancel, nothing for "no chooser could be shown").
struct FileChooserRecord {
  std::u16string title;
  std::u16string filter;
  bool operator==(const FileChooserRecord&) const = default;
};
void AnswerFileChooser(bool on, std::optional<std::vector<std::u16string>> answer = {});
std::vector<FileChooserRecord> TakeFileChooserRecords();

// Draw into memory instead of a display (call before anything starts).
void UseOffscreenDisplay();

// Makes AlsaCardNumber take `device` for a device of card `card`: the tests' ALSA devices are
// plug-ins, not hw: devices, yet a test may want the program to reserve their card. A negative
// card forgets the name again.
void NameTestSoundCard(std::string_view device, int card);

// Input as the window system would deliver it. Positions are client coordinates of the window.
void SimulateMouseMove(int window, int x, int y);
void SimulateMouseLeave(int window);
void SimulateLeftButtonDown(int window, int x, int y);
// A key pressed in the window (which then has the keyboard), with the modifiers of shortcuts.h.
void SimulateKeyPress(int window, int key, std::uint32_t modifiers);
// One drop of files: its begin, one event per name, its end.
void SimulateDrop(int window, const std::vector<std::u16string>& names);
// Minimized, Restored or CloseRequest, as the window system reports them.
void SimulateWindowChange(int window, EventKind kind);

}  // namespace nf::platform
