// file_chooser_tools.cpp — the file chooser through a helper program (zenity, kdialog): started
// directly with an argument vector, never through a shell, so no name or title is ever read as
// a command; its answer is read from its standard output, one path a line.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/internal/file_chooser_routes.h"
#include "platform/log.h"
#include "platform/text_codec.h"

extern char** environ;

namespace nf::platform::internal {
namespace {

// The full path of `program` in $PATH, or empty when it is not there.
std::string FindProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "";
  while (!folders.empty()) {
    const std::size_t end = folders.find(':');
    std::string folder(folders.substr(0, end));
    folders.remove_prefix(end == std::string_view::npos ? folders.size() : end + 1);
    if (folder.empty()) continue;  // an empty entry would mean the current folder: not trusted
    const std::string candidate = folder + "/" + program;
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

struct HelperRun {
  bool started = false;
  int exit_code = -1;  // -1: ended by a signal
  std::string output;
};

// Runs the helper with standard input and error on /dev/null and its standard output read
// whole, keeping the program's windows painted until it has ended.
HelperRun RunHelper(const std::string& program, const std::vector<std::string>& arguments) {
  HelperRun run;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    LogFailure("platform", std::string("pipe2 for ") + program + ": " + std::strerror(errno));
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    LogFailure("platform", "posix_spawn(" + program + "): " + std::strerror(spawned));
    return run;
  }
  run.started = true;

  bool output_open = true;
  bool ended = false;
  int status = 0;
  while (output_open || !ended) {
    if (output_open) {
      pollfd readable{pipe_fds[0], POLLIN, 0};
      if (poll(&readable, 1, 30) > 0) {
        char block[4096];
        const ssize_t got = read(pipe_fds[0], block, sizeof block);
        if (got > 0) run.output.append(block, static_cast<std::size_t>(got));
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) output_open = false;
      }
    } else {
      usleep(30'000);  // waiting for the exit status only; not a pause of the program's own
    }
    if (!ended) {
      const pid_t waited = waitpid(child, &status, WNOHANG);
      if (waited == child || (waited < 0 && errno != EINTR)) ended = true;
      // A helper's own child may keep the output open after it has gone: take what is there.
      if (ended && output_open) {
        fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
        char block[4096];
        for (ssize_t got; (got = read(pipe_fds[0], block, sizeof block)) > 0;)
          run.output.append(block, static_cast<std::size_t>(got));
        output_open = false;
      }
    }
    KeepWindowsPainted();
  }
  close(pipe_fds[0]);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The helper's lines as paths; its answer ends with a line break, and a blank line is no path.
std::vector<std::u16string> PathsFromLines(const std::string& output) {
  std::vector<std::u16string> paths;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    if (end > start) paths.push_back(FromUtf8(std::string_view(output).substr(start, end - start)));
    start = end + 1;
  }
  return paths;
}

RouteAnswer Answer(const std::string& name, const HelperRun& run) {
  if (!run.started) return {};
  // 0 is a choice and 1 a cancel; anything else the helper failed, which the user also sees
  // as nothing chosen.
  if (run.exit_code != 0 && run.exit_code != 1)
    LogFailure("platform", name + " ended with status " + std::to_string(run.exit_code));
  if (run.exit_code != 0) return {true, {}};
  return {true, PathsFromLines(run.output)};
}

}  // namespace

RouteAnswer ChooseWithZenity(const std::string& title, const std::vector<ChooserFilter>& filters) {
  const std::string program = FindProgram("zenity");
  if (program.empty()) return {};
  std::vector<std::string> arguments{"--file-selection", "--multiple", "--separator=\n",
                                     "--title=" + title};
  // "name | pattern pattern": zenity takes the name up to the first "|".
  for (const ChooserFilter& filter : filters) {
    std::string argument = "--file-filter=" + filter.name + " |";
    for (const std::string& pattern : filter.patterns) argument += " " + pattern;
    arguments.push_back(argument);
  }
  return Answer("zenity", RunHelper(program, arguments));
}

RouteAnswer ChooseWithKdialog(const std::string& title, const std::vector<ChooserFilter>& filters) {
  const std::string program = FindProgram("kdialog");
  if (program.empty()) return {};
  // "pattern pattern|name", one filter a line; a "/" in a name would read as a MIME type.
  std::string filter_text;
  for (const ChooserFilter& filter : filters) {
    if (!filter_text.empty()) filter_text += "\n";
    for (const std::string& pattern : filter.patterns) filter_text += pattern + " ";
    filter_text.back() = '|';
    for (const char c : filter.name)
      filter_text += c == '/' ? std::string("\\/") : std::string(1, c);
  }
  const std::vector<std::string> arguments{"--title",   title,        "--getopenfilename", ".",
                                           filter_text, "--multiple", "--separate-output"};
  return Answer("kdialog", RunHelper(program, arguments));
}

}  // namespace nf::platform::internal
