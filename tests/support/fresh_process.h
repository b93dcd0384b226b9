// fresh_process.h — part of a test case run in a new process of the test program, for what a
// process does only once or cannot undo (a library it has loaded, a window system told to draw
// into memory): gtest starts the program again, runs the case there up to this call, and this
// process only waits for the verdict. So the case holds in whatever order the cases run.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace nf::test {

// Runs `body` in a fresh process; it returns what went wrong there, or nothing. Put nothing
// with effects before the call: the new process runs the case from its start.
inline void InFreshProcess(const std::function<std::string()>& body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a new process, not a copy of this one
  EXPECT_EXIT(
      {
        const std::string wrong = body();
        std::fputs(wrong.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(wrong.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace nf::test
