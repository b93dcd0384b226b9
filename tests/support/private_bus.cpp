// private_bus.cpp — a dbus-daemon per test, and peers on it.
#include "tests/support/private_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "platform/platform.h"

extern char** environ;

namespace nf::test {
namespace {

// Reads one line from `fd`, waiting at most `limit`.
std::string ReadLine(int fd, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string line;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) return {};
    char c;
    if (read(fd, &c, 1) != 1) return {};
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

PrivateBus::PrivateBus() {
  if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_address_ = old;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // Its notes (it may not raise its file limit, say) are not the test's output.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address", nullptr};
  const int spawned = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr,
                                   const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    pid_ = -1;
    close(out[0]);
    return;
  }
  address_ = ReadLine(out[0], std::chrono::seconds(10));
  close(out[0]);
  if (!address_.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateBus::~PrivateBus() {
  // The platform's connection goes first, as the program's would at exit.
  platform::EndSessionBus();
  Kill();
  if (previous_address_)
    setenv("DBUS_SESSION_BUS_ADDRESS", previous_address_->c_str(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void PrivateBus::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

BusPeer::BusPeer() : wake_fd_(eventfd(0, EFD_CLOEXEC)) {
  std::promise<std::string> connected;
  auto name = connected.get_future();
  thread_ =
      std::thread([this, promise = std::move(connected)]() mutable { Serve(std::move(promise)); });
  unique_name_ = name.get();
}

BusPeer::~BusPeer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof one);
  thread_.join();
  close(wake_fd_);
}

void BusPeer::Post(std::function<void(sd_bus*)> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof one);
}

void BusPeer::Serve(std::promise<std::string> connected) {
  sd_bus* bus = nullptr;
  const char* name = nullptr;
  if (sd_bus_open_user(&bus) < 0 || sd_bus_get_unique_name(bus, &name) < 0) {
    sd_bus_flush_close_unref(bus);
    connected.set_value({});
    // Tasks still run, without a connection, so that nobody waits for them forever.
    bus = nullptr;
  } else {
    connected.set_value(name);
  }
  for (;;) {
    std::deque<std::function<void(sd_bus*)>> due;
    bool stop;
    {
      std::lock_guard lock(mutex_);
      due.swap(tasks_);
      stop = stopping_;
    }
    for (auto& task : due) task(bus);
    if (stop) break;
    if (bus)
      while (sd_bus_process(bus, nullptr) > 0) {
      }
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {-1, 0, 0}};
    int timeout_ms = -1;
    if (bus) {
      fds[1] = {sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0};
      std::uint64_t until = 0;
      if (sd_bus_get_timeout(bus, &until) > 0 && until != UINT64_MAX) timeout_ms = 10;
    }
    if (poll(fds, bus ? 2 : 1, timeout_ms) > 0 && fds[0].revents) {
      std::uint64_t count;
      [[maybe_unused]] const ssize_t got = read(wake_fd_, &count, sizeof count);
    }
  }
  sd_bus_flush_close_unref(bus);
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    platform::ProcessBusEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string NameOwner(sd_bus* bus, const std::string& name) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::string owner;
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "GetNameOwner", &error, &reply, "s",
                         name.c_str()) >= 0) {
    const char* text = nullptr;
    if (sd_bus_message_read(reply, "s", &text) >= 0 && text) owner = text;
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return owner;
}

BusReply CallMethod(sd_bus* bus, const std::string& destination, const std::string& path,
                    const std::string& interface, const std::string& method,
                    std::optional<std::int32_t> argument) {
  BusReply result;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r = argument
                    ? sd_bus_call_method(bus, destination.c_str(), path.c_str(), interface.c_str(),
                                         method.c_str(), &error, &reply, "i", *argument)
                    : sd_bus_call_method(bus, destination.c_str(), path.c_str(), interface.c_str(),
                                         method.c_str(), &error, &reply, "");
  if (r < 0) result.error = error.name ? error.name : "errno " + std::to_string(-r);
  result.message.reset(reply, sd_bus_message_unref);
  sd_bus_error_free(&error);
  return result;
}

std::string ValueText(sd_bus_message* message) {
  char type = 0;
  const char* contents = nullptr;
  if (sd_bus_message_peek_type(message, &type, &contents) <= 0) return "?";
  std::ostringstream text;
  switch (type) {
    case 's':
    case 'o': {
      const char* value = nullptr;
      sd_bus_message_read_basic(message, type, &value);
      return value ? value : "";
    }
    case 'b': {
      int value = 0;
      sd_bus_message_read_basic(message, type, &value);
      return value ? "true" : "false";
    }
    case 'i': {
      std::int32_t value = 0;
      sd_bus_message_read_basic(message, type, &value);
      return std::to_string(value);
    }
    case 'x': {
      std::int64_t value = 0;
      sd_bus_message_read_basic(message, type, &value);
      return std::to_string(value);
    }
    case 'd': {
      double value = 0;
      sd_bus_message_read_basic(message, type, &value);
      text << value;
      return text.str();
    }
    case 'v': {
      sd_bus_message_enter_container(message, 'v', contents);
      std::string inner = ValueText(message);
      sd_bus_message_exit_container(message);
      return inner;
    }
    case 'a': {
      const std::string element = contents;
      sd_bus_message_enter_container(message, 'a', contents);
      bool first = true;
      while (sd_bus_message_at_end(message, false) == 0) {
        if (element.front() == '{') {
          sd_bus_message_enter_container(message, 'e',
                                         element.substr(1, element.size() - 2).c_str());
          const std::string key = ValueText(message);
          text << key << "=" << ValueText(message) << "\n";
          sd_bus_message_exit_container(message);
        } else {
          text << (first ? "" : ",") << ValueText(message);
        }
        first = false;
      }
      sd_bus_message_exit_container(message);
      return text.str();
    }
    default:
      sd_bus_message_skip(message, nullptr);
      return std::string("?") + type;
  }
}

std::string PropertyText(sd_bus* bus, const std::string& destination, const std::string& path,
                         const std::string& interface, const std::string& property) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::string text;
  if (sd_bus_call_method(bus, destination.c_str(), path.c_str(), "org.freedesktop.DBus.Properties",
                         "Get", &error, &reply, "ss", interface.c_str(), property.c_str()) < 0)
    text = std::string("error: ") + (error.name ? error.name : "?");
  else
    text = ValueText(reply);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return text;
}

}  // namespace nf::test
