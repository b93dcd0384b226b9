// private_bus.h — a session bus of the test's own, and other programs on it.
//
// PrivateBus starts `dbus-daemon --session --nofork --print-address` and points this process's
// $DBUS_SESSION_BUS_ADDRESS at it (each test case is a process of its own, so cases on their own
// buses run side by side). BusPeer is another program on that bus: a connection of its own,
// served on a thread of its own, so that it can call the platform's objects while the test's
// main thread lets the platform answer (PumpUntil).
#pragma once

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace nf::test {

class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the daemon could not be started.
  const std::string& address() const { return address_; }
  // Ends the daemon now, as a crashed or logged-out session bus would go.
  void Kill();

 private:
  pid_t pid_ = -1;
  std::string address_;
  std::optional<std::string> previous_address_;
};

class BusPeer {
 public:
  // Connects to $DBUS_SESSION_BUS_ADDRESS as it is now.
  BusPeer();
  ~BusPeer();
  BusPeer(const BusPeer&) = delete;
  BusPeer& operator=(const BusPeer&) = delete;

  bool connected() const { return !unique_name_.empty(); }
  const std::string& unique_name() const { return unique_name_; }

  // Runs `task(bus)` on the peer's thread; the future holds its result.
  template <typename Task>
  auto Async(Task task) -> std::future<std::invoke_result_t<Task, sd_bus*>> {
    using Result = std::invoke_result_t<Task, sd_bus*>;
    auto packaged = std::make_shared<std::packaged_task<Result(sd_bus*)>>(std::move(task));
    auto future = packaged->get_future();
    Post([packaged](sd_bus* bus) { (*packaged)(bus); });
    return future;
  }
  // The same, waiting for the result: only for tasks that need nothing of the main thread.
  template <typename Task>
  auto Run(Task task) {
    return Async(std::move(task)).get();
  }

 private:
  void Post(std::function<void(sd_bus*)> task);
  void Serve(std::promise<std::string> connected);

  std::mutex mutex_;
  std::deque<std::function<void(sd_bus*)>> tasks_;
  bool stopping_ = false;
  int wake_fd_ = -1;
  std::string unique_name_;
  std::thread thread_;
};

// Lets the platform handle its bus traffic on this (the main) thread until `done` holds or the
// limit passes; returns whether it held.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(5));
template <typename T>
bool PumpUntilReady(std::future<T>& future,
                    std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  return PumpUntil(
      [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, limit);
}

// Small synchronous calls for a peer's tasks.
// The unique name owning `name`, or empty.
std::string NameOwner(sd_bus* bus, const std::string& name);
struct BusReply {
  std::string error;  // the error's name, empty on success
  std::shared_ptr<sd_bus_message> message;
};
// A method call without arguments, or with one 32-bit integer.
BusReply CallMethod(sd_bus* bus, const std::string& destination, const std::string& path,
                    const std::string& interface, const std::string& method,
                    std::optional<std::int32_t> argument = std::nullopt);
// A property read as text: strings as they are, booleans "true"/"false", numbers in decimal,
// string arrays joined with ",", dictionaries as "key=value" lines in order, object paths as
// they are. "error: <name>" when it cannot be read.
std::string PropertyText(sd_bus* bus, const std::string& destination, const std::string& path,
                         const std::string& interface, const std::string& property);
// Reads the value the message stands at (a variant's content, say) as PropertyText shows it.
std::string ValueText(sd_bus_message* message);

}  // namespace nf::test
