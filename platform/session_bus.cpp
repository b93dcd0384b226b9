// session_bus.cpp — the connection to the session bus, and the watcher that wakes the event wait
// when the bus has something for us.
#include "platform/session_bus.h"

#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/internal/session_bus.h"
#include "platform/log.h"

namespace nf::platform {
namespace bus {
namespace {

struct BusUnref {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
std::unique_ptr<sd_bus, BusUnref> connection;
bool connect_tried = false;  // one attempt until EndSessionBus: "no bus" stays instant

std::uint64_t MonotonicUs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// Connects and waits, at most BusAnswerMs, for the daemon's answer to the greeting, so that a
// socket nobody serves costs a bounded pause once rather than a hang at the first call.
sd_bus* Connect() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && (*address == '\0' || std::string_view(address).starts_with("disabled:")))
    return nullptr;
  // Without an address sd-bus looks for $XDG_RUNTIME_DIR/bus, as the desktop's own programs
  // do; its absence is no failure worth a line in the log.
  const std::string where = address ? address : "$XDG_RUNTIME_DIR/bus";
  sd_bus* raw = nullptr;
  int r = sd_bus_open_user_with_description(&raw, "Nightfold");
  if (r < 0) {
    if (address) LogFailure("session bus", where + ": " + std::strerror(-r));
    return nullptr;
  }
  // A daemon that does not answer would not take what is still queued, either: no flush.
  std::unique_ptr<sd_bus, decltype(&sd_bus_close_unref)> bus(raw, &sd_bus_close_unref);
  const std::uint64_t deadline = MonotonicUs() + BusAnswerMs * 1000ull;
  while ((r = sd_bus_is_ready(bus.get())) == 0) {
    r = sd_bus_process(bus.get(), nullptr);
    if (r < 0) break;
    if (r > 0) continue;
    const std::uint64_t now = MonotonicUs();
    if (now >= deadline) {
      r = -ETIMEDOUT;
      break;
    }
    r = sd_bus_wait(bus.get(), deadline - now);
    if (r < 0) break;
  }
  if (r < 0) {
    if (address || r == -ETIMEDOUT) LogFailure("session bus", where + ": " + std::strerror(-r));
    return nullptr;
  }
  sd_bus_set_method_call_timeout(bus.get(), BusAnswerMs * 1000ull);
  return bus.release();
}

// Polls the connection's socket on its own thread and posts one wake event to SDL's queue when
// it becomes readable; then waits until the main thread has processed the bus before it polls
// again (the socket stays readable until then).
class Watcher {
 public:
  Watcher(int bus_fd, Uint32 event_type)
      : bus_fd_(bus_fd), stop_fd_(eventfd(0, EFD_CLOEXEC)), event_type_(event_type) {
    thread_ = std::thread([this] { Run(); });
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  ~Watcher() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(stop_fd_, &one, sizeof one);
    changed_.notify_all();
    thread_.join();
    close(stop_fd_);
  }
  void Acknowledge() {
    {
      std::lock_guard lock(mutex_);
      waiting_ = false;
    }
    changed_.notify_all();
  }

 private:
  void Run() {
    for (;;) {
      pollfd fds[2] = {{bus_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        LogFailure("session bus", std::string("poll: ") + std::strerror(errno));
        return;
      }
      if (fds[1].revents) return;
      {
        std::lock_guard lock(mutex_);
        waiting_ = true;
      }
      SDL_Event event{};
      event.type = event_type_;
      const bool pushed = SDL_PushEvent(&event) > 0;
      std::unique_lock lock(mutex_);
      // A refused push (a full queue) is retried shortly; the wait also processes the bus at
      // every call, so nothing is lost meanwhile.
      if (pushed)
        changed_.wait(lock, [&] { return !waiting_ || stopping_; });
      else
        changed_.wait_for(lock, std::chrono::milliseconds(50), [&] { return stopping_; });
      if (stopping_) return;
    }
  }

  const int bus_fd_;
  const int stop_fd_;
  const Uint32 event_type_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false;  // a wake event is queued and not yet acknowledged
  bool stopping_ = false;
  std::thread thread_;
};

std::unique_ptr<Watcher> watcher;
Uint32 wake_event_type = 0;

void CloseConnection() {
  ForgetReservations();
  ForgetMediaPlayer();
  StopWatcher();
  connection.reset();
}

}  // namespace

std::string Error::Describe(int code) const {
  if (sd_bus_error_is_set(&error_))
    return std::string(error_.name) + (error_.message ? std::string(": ") + error_.message : "");
  return std::strerror(code < 0 ? -code : code);
}

sd_bus* Connection() {
  if (!connection && !connect_tried) {
    connect_tried = true;
    connection.reset(Connect());
  }
  return connection.get();
}

sd_bus* OpenConnection() {
  return connection.get();
}

bool CloseIfBroken(int code, const char* during) {
  if (!connection || sd_bus_is_open(connection.get()) > 0) return false;
  LogFailure("session bus", std::string("connection lost while ") + during + ": " +
                                std::strerror(code < 0 ? -code : code));
  CloseConnection();
  return true;
}

std::uint32_t WakeEventType() {
  return wake_event_type;
}

void AcknowledgeWake() {
  if (watcher) watcher->Acknowledge();
}

void EnsureWatcher() {
  if (watcher || !connection || !SDL_WasInit(SDL_INIT_EVENTS)) return;
  if (wake_event_type == 0) {
    const Uint32 type = SDL_RegisterEvents(1);
    if (type == static_cast<Uint32>(-1)) {
      LogFailure("session bus", "SDL_RegisterEvents: no event type left for bus wake-ups");
      return;
    }
    wake_event_type = type;
  }
  const int fd = sd_bus_get_fd(connection.get());
  if (fd < 0) return;
  watcher = std::make_unique<Watcher>(fd, wake_event_type);
}

void StopWatcher() {
  watcher.reset();
}

}  // namespace bus

bool SessionBusAvailable() {
  return bus::Connection() != nullptr;
}

void ProcessBusEvents() {
  sd_bus* connection = bus::OpenConnection();
  if (!connection) return;
  int r;
  while ((r = sd_bus_process(connection, nullptr)) > 0) {
  }
  if (r < 0 && !bus::CloseIfBroken(r, "reading")) {
    // -EBUSY: called from inside a bus handler, whose caller goes on processing.
    if (r != -EBUSY) LogFailure("session bus", std::string("sd_bus_process: ") + std::strerror(-r));
    return;
  }
  if (!bus::OpenConnection()) return;
  r = sd_bus_flush(connection);
  if (r < 0) bus::CloseIfBroken(r, "sending");
}

void EndSessionBus() {
  bus::CloseConnection();
  bus::connect_tried = false;
}

}  // namespace nf::platform
