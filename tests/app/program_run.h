// program_run.h — the real program run to its end as a child process, without a display: it
// deploys and binds its engine and then says that it cannot open its window, so every start-up
// step before the window shows in what it prints (a message box shows as "caption: text" on
// standard error) and in its exit code.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/child_limits.h"

namespace nf::test {

struct ProgramRun {
  int exit_code = -1;  // 128 + the signal's number for a program a signal ended
  bool ended = false;  // false: it still ran after the time limit and was killed
  std::string output;  // standard output and error together
};

// Runs the program file with its data folder ($XDG_DATA_HOME) inside the test's folder, X11
// asked for and no display there, under `limits`, for at most `limit`.
ProgramRun RunProgramAs(const std::filesystem::path& program,
                        const std::filesystem::path& data_folder, const ChildLimits& limits = {},
                        std::chrono::milliseconds limit = std::chrono::seconds(60));

// The output without the failure log's lines ("YYYY-MM-DD hh:mm:ss <source>: <cause>"): what
// the user is shown.
std::string MessagesShown(const std::string& output);

// The message the program shows once its engine is bound, when no window can be opened.
inline constexpr const char* kNoDisplay =
    "Nightfold: Nightfold could not open its window: no display could be reached.\n";

}  // namespace nf::test
