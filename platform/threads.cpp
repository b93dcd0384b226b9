// threads.cpp — numbered threads over std::thread, with per-thread nice values relative to the
// process's own.
#include "platform/threads.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace nf::platform {
namespace {

struct ThreadRecord {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable ended_signal;
  bool ended = false;
  // A thread still running when the program ends is left to the process exit.
  ~ThreadRecord() {
    if (thread.joinable()) thread.detach();
  }
};

std::mutex table_mutex;
std::map<std::uint32_t, std::shared_ptr<ThreadRecord>> threads_by_number;
std::uint32_t last_number = 0;

std::shared_ptr<ThreadRecord> FindThread(std::uint32_t number) {
  std::lock_guard lock(table_mutex);
  const auto found = threads_by_number.find(number);
  return found == threads_by_number.end() ? nullptr : found->second;
}

// The process's own nice value: its main thread's (on Linux each thread has its own, and the
// thread that starts another may already run at a step of the scale).
int ProcessNiceValue() {
  errno = 0;
  const int value = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  return errno == 0 ? value : 0;
}

void SetOwnNiceValue(int priority) {
  const auto self = static_cast<id_t>(syscall(SYS_gettid));
  const int process_nice = ProcessNiceValue();
  // Raising a priority above the process's needs a privilege; without it the thread runs at the
  // process's value rather than at whatever its starter had.
  if (setpriority(PRIO_PROCESS, self, NiceValueForPriority(priority, process_nice)) != 0)
    setpriority(PRIO_PROCESS, self, process_nice);
}

}  // namespace

int NiceValueForPriority(int priority, int process_nice) {
  int step;
  if (priority <= 1)
    step = 19;
  else if (priority <= 15)
    step = 5;
  else if (priority == 16)
    step = 0;
  else if (priority <= 30)
    step = -5;
  else if (priority == 31)
    step = -10;
  else
    step = -15;
  return std::clamp(process_nice + step, -20, 19);
}

std::uint32_t StartThread(void (*body)(), int priority) {
  auto record = std::make_shared<ThreadRecord>();
  std::uint32_t number;
  {
    std::lock_guard lock(table_mutex);
    number = ++last_number;
    if (number == 0) number = ++last_number;
    threads_by_number[number] = record;
  }
  try {
    record->thread = std::thread([record, body, priority] {
      SetOwnNiceValue(priority);
      body();
      std::lock_guard lock(record->mutex);
      record->ended = true;
      record->ended_signal.notify_all();
    });
  } catch (const std::system_error&) {
    std::lock_guard lock(table_mutex);
    threads_by_number.erase(number);
    return 0;
  }
  return number;
}

bool ThreadRunning(std::uint32_t thread) {
  const auto record = FindThread(thread);
  if (!record) return false;
  std::lock_guard lock(record->mutex);
  return !record->ended;
}

bool WaitForThread(std::uint32_t thread, std::uint32_t timeout_ms) {
  const auto record = FindThread(thread);
  if (!record) return true;
  {
    std::unique_lock lock(record->mutex);
    if (!record->ended_signal.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                       [&] { return record->ended; }))
      return false;
  }
  {
    std::lock_guard lock(table_mutex);
    if (threads_by_number.erase(thread) == 0) return true;  // another waiter joined it
  }
  record->thread.join();
  return true;
}

}  // namespace nf::platform
