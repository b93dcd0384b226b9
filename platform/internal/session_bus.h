// session_bus.h — inside the platform only: the one connection to the session bus, the small
// owner types of sd-bus's handles, and how bus traffic reaches the event wait. Not part of
// platform.h: nothing outside this folder sees an sd-bus type.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/events.h"

namespace nf::platform::bus {

struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
// A registration on the bus (an object, a match); dropping it ends the registration.
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// An sd_bus_error that frees itself.
class Error {
 public:
  Error() = default;
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  ~Error() { sd_bus_error_free(&error_); }
  sd_bus_error* get() { return &error_; }
  bool has_name(const char* name) const { return sd_bus_error_has_name(&error_, name); }
  // "name: message", or the system's text for `code` when the bus gave no error.
  std::string Describe(int code) const;

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// The connection, opened on first use; nullptr when there is no session bus (see
// session_bus.h in the front door for when that is). Main thread only.
sd_bus* Connection();
// The open connection, without trying to open one.
sd_bus* OpenConnection();
// A call on the connection failed with `code`: when the connection is gone, logs once and closes
// it, so every later call is a quiet "no bus". True when it was closed.
bool CloseIfBroken(int code, const char* during);

// Queues a program event for WaitEvent (events.cpp); used by bus handlers, which never call the
// program directly: a handler of the program could itself wait for events.
void PostEvent(Event event);

// The SDL event type that wakes the event wait when bus traffic is readable (0 until the watcher
// has started). The wait processes the bus, then calls AcknowledgeWake so that the watcher looks
// at the connection again.
std::uint32_t WakeEventType();
void AcknowledgeWake();
// Starts the watcher thread when a connection is open and SDL's event queue runs; stops it
// before SDL's queue goes away.
void EnsureWatcher();
void StopWatcher();

// What the other bus modules hold, dropped before the connection closes.
void ForgetReservations();
void ForgetMediaPlayer();

}  // namespace nf::platform::bus
