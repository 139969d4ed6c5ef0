// Runs the current test program again as a child process with one more
// environment variable, for tests that kill a worker and look at what it
// left. Not thread-safe.
#pragma once

#include <string>

namespace stz::testing {

// Runs this executable with --gtest_filter=test and variable=value added to
// the environment, standard output thrown away; its wait status, or -1
// when it could not be started.
int RunSelfAsChild(const std::string& test, const std::string& variable, const std::string& value);

// Where a child is to die: "<where>:<n>" in an environment variable, n
// counting from 1 the items (messages, files) its test counts; "none"
// when the variable is absent.
struct KillPoint {
  std::string where = "none";
  int item = 0;
  bool Is(const char* w, int n) const { return where == w && item == n; }
};
KillPoint KillPointFrom(const char* variable);

// SIGKILL to this process: no destructor, no flush runs.
[[noreturn]] void KillSelf();

}  // namespace stz::testing
