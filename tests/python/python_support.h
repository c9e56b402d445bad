// Helpers of the Python layer's tests.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "notes/qav_pythonengine.h"
#include "platform/python/var_pyth.h"

// The process's engine, loaded on first use.
inline TPythonEngine& Engine() { return ProvideEngine(true); }

// str() of a Python expression evaluated in __main__.
inline std::string PyEval(const std::string& expression) {
  Engine().ExecString("_qav_test_result = str(" + expression + ")");
  return Import("__main__").GetAttr("_qav_test_result").AsString();
}

// Runs `body` in a new process started afresh from the test program, so that
// no engine or interpreter of this process is there; standard output joins
// standard error. `body` answers the exit code (and prints why when it
// fails). The child's exit code and output are matched.
inline void ExpectInFreshProcess(const std::function<int()>& body, int exitCode,
                                 const ::testing::Matcher<const std::string&>& output) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        const int code = body();
        std::fflush(nullptr);
        _exit(code);
      },
      ::testing::ExitedWithCode(exitCode), output);
}

// For bodies of ExpectInFreshProcess: prints `what` and answers 2 unless `ok`.
inline int Check(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "check failed: %s\n", what);
  return ok ? 0 : 2;
}
