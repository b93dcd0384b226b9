// child_process.cpp — starting, waiting for and stopping the desktop tests' child processes.
#include "tests/desktop/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/temp_folder.h"

extern char** environ;

namespace nf::test {
namespace {

std::vector<std::string> ChangedEnvironment(const EnvironmentChanges& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (!changes.contains(name)) result.push_back(text);
  }
  for (const auto& [name, value] : changes)
    if (value) result.push_back(name + "=" + *value);
  return result;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::string CommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& word : argv) {
    if (!line.empty()) line += ' ';
    line += word.find_first_of(" '\"") == std::string::npos ? word : "'" + word + "'";
  }
  return line;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const EnvironmentChanges& environment,
                           const std::filesystem::path& output, const ChildLimits& limits)
    : name_(argv.empty() ? std::string() : std::filesystem::path(argv[0]).filename().string()),
      output_(output) {
  if (argv.empty()) throw HarnessError("no program to start");
  std::vector<std::string> arguments = argv;
  std::vector<std::string> variables = ChangedEnvironment(environment);
  std::vector<char*> argument_pointers = Pointers(arguments);
  std::vector<char*> variable_pointers = Pointers(variables);
  const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) throw HarnessError("cannot create " + output.string() + ": " + std::strerror(errno));
  // The child reports a failed exec through a pipe that closes by itself on success.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(out);
    throw HarnessError(std::string("pipe: ") + std::strerror(errno));
  }
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the test died before the line above
    setpgid(0, 0);                        // its own group: a terminal's Ctrl+C stays with ctest
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, STDIN_FILENO);
    int error = ApplyChildLimits(limits);
    if (error == 0) {
      execvpe(argument_pointers[0], argument_pointers.data(), variable_pointers.data());
      error = errno;
    }
    [[maybe_unused]] auto written = write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(out);
  close(report[1]);
  if (pid_ < 0) {
    close(report[0]);
    throw HarnessError(std::string("fork: ") + std::strerror(errno));
  }
  int error = 0;
  const ssize_t got = read(report[0], &error, sizeof error);
  close(report[0]);
  if (got == sizeof error) {
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw HarnessError("cannot start " + CommandLine(argv) + ": " + std::strerror(error));
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Stop();
}

std::optional<int> ChildProcess::WaitExit(Milliseconds timeout) {
  if (exit_code_ || pid_ <= 0) return exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(pid_, &status, WNOHANG);
    if (ended == pid_ || (ended < 0 && errno == ECHILD)) {
      exit_code_ = ended == pid_ ? ExitCodeOf(status) : -1;
      return exit_code_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

int ChildProcess::ExpectExit(Milliseconds timeout) {
  if (const auto code = WaitExit(timeout)) return *code;
  throw HarnessError(name_ + " (pid " + std::to_string(pid_) + ") still runs after " +
                     std::to_string(timeout.count()) + " ms; its output:\n" + Output());
}

int ChildProcess::Stop(Milliseconds grace) {
  if (const auto code = WaitExit(0ms)) return *code;
  kill(pid_, SIGTERM);
  if (const auto code = WaitExit(grace)) return *code;
  kill(pid_, SIGKILL);
  return WaitExit(10000ms).value_or(-1);
}

std::string ChildProcess::Output() const {
  std::ifstream file(output_, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

ToolRun RunTool(const std::vector<std::string>& argv, const EnvironmentChanges& environment,
                Milliseconds timeout) {
  TempFolder folder;
  ChildProcess tool(argv, environment, folder.path() / "output");
  const auto code = tool.WaitExit(timeout);
  if (!code) {
    tool.Stop(500ms);
    throw HarnessError(CommandLine(argv) + " did not end within " +
                       std::to_string(timeout.count()) + " ms; its output:\n" + tool.Output());
  }
  return {*code, tool.Output()};
}

}  // namespace nf::test
