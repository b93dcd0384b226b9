// program_run.cpp — fork and exec with a pipe for the output, and a time limit on the wait.
#include "tests/app/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <sstream>
#include <string_view>
#include <vector>

extern char** environ;

namespace nf::test {
namespace {

std::vector<std::string> ProgramEnvironment(const std::filesystem::path& data_folder) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text = *entry;
    const std::string_view name = text.substr(0, text.find('='));
    if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "SDL_VIDEODRIVER" &&
        name != "XDG_DATA_HOME")
      variables.emplace_back(text);
  }
  variables.push_back("SDL_VIDEODRIVER=x11");
  variables.push_back("XDG_DATA_HOME=" + data_folder.string());
  return variables;
}

}  // namespace

ProgramRun RunProgramAs(const std::filesystem::path& program,
                        const std::filesystem::path& data_folder, const ChildLimits& limits,
                        std::chrono::milliseconds limit) {
  std::vector<std::string> variables = ProgramEnvironment(data_folder);
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  std::string path = program.string();
  char* const arguments[] = {path.data(), nullptr};

  ProgramRun run;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    if (const int error = ApplyChildLimits(limits); error != 0) _exit(126);
    execve(path.c_str(), arguments, environment.data());
    _exit(127);
  }
  close(out[1]);
  if (child < 0) {
    close(out[0]);
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{out[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) {
      kill(child, SIGKILL);  // still running: a hang is a failure of its own
      break;
    }
    char block[4096];
    const ssize_t got = read(out[0], block, sizeof block);
    if (got <= 0) {
      run.ended = true;
      break;
    }
    run.output.append(block, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  // Its output has ended; the process itself must end within the limit too.
  while (run.ended && waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      run.ended = false;
      kill(child, SIGKILL);
      break;
    }
    usleep(5000);
  }
  if (!run.ended) waitpid(child, &status, 0);
  run.exit_code = WIFEXITED(status)     ? WEXITSTATUS(status)
                  : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                        : -1;
  return run;
}

std::string MessagesShown(const std::string& output) {
  const auto is_log_line = [](const std::string& line) {
    constexpr std::string_view stamp = "dddd-dd-dd dd:dd:dd ";
    if (line.size() < stamp.size()) return false;
    for (std::size_t i = 0; i < stamp.size(); ++i)
      if (stamp[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i]))
                          : line[i] != stamp[i])
        return false;
    return true;
  };
  std::istringstream lines(output);
  std::string shown;
  for (std::string line; std::getline(lines, line);)
    if (!is_log_line(line)) shown += line + "\n";
  return shown;
}

}  // namespace nf::test
