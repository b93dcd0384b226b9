// child_process.h — programs the desktop tests start: the program under test, the X server,
// xdotool and the drag source. Every wait has a time limit; a child dies with the test process
// (so a crashed test leaves no program running that the next one's single-copy check would see).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child_limits.h"

namespace nf::test {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

// A step of the harness that could not be done; its text says which and why. Thrown out of a
// test or its set-up, GoogleTest reports the text as the failure.
class HarnessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Changes to the test process's environment for a child: a name mapped to a value is set, a
// name mapped to nothing is removed.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

class ChildProcess {
 public:
  // Starts argv[0] (a path, or a name looked up in PATH) with the changed environment, its
  // standard output and error both going to `output`, under `limits`. Throws HarnessError when
  // it cannot start.
  ChildProcess(const std::vector<std::string>& argv, const EnvironmentChanges& environment,
               const std::filesystem::path& output, const ChildLimits& limits = {});
  // Stops the process if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& name() const { return name_; }

  // The exit code once the process has ended, waiting up to `timeout`; nothing while it still
  // runs. A process ended by a signal gives 128 + the signal's number, as a shell says.
  std::optional<int> WaitExit(Milliseconds timeout);
  // Like WaitExit, but a process still running after `timeout` is a HarnessError naming it.
  int ExpectExit(Milliseconds timeout);
  bool Running() { return !WaitExit(0ms).has_value(); }
  // Asks the process to end (SIGTERM); kills it (SIGKILL) when it has not after `grace`.
  // Returns the exit code as WaitExit does.
  int Stop(Milliseconds grace = 3000ms);
  // What the process wrote so far.
  std::string Output() const;

 private:
  std::string name_;
  std::filesystem::path output_;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

struct ToolRun {
  int exit_code = -1;
  std::string output;  // standard output and error together
};

// Runs a tool to its end, at most `timeout` (then a HarnessError naming the command).
ToolRun RunTool(const std::vector<std::string>& argv, const EnvironmentChanges& environment,
                Milliseconds timeout = 10000ms);

// The command as one line, for messages.
std::string CommandLine(const std::vector<std::string>& argv);

}  // namespace nf::test
