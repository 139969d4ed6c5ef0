// Runs the current test program again as a child process with one more
// environment variable, for tests that kill a worker and look at what it
// left, or that need a second process beside their own. Not thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace stz::testing {

// How a child ended.
struct ChildEnd {
  bool waited = false;  // false: it could not be started or waited for
  bool killed = false;  // it ended by KillSelf
  int exit_code = -1;   // its exit code when it ended by itself
  bool Exited(int code) const { return waited && !killed && exit_code == code; }
};

// This executable run with --gtest_filter=test and variable=value added to
// the environment, standard output thrown away; it runs beside the caller
// until Wait.
class SelfChild {
 public:
  SelfChild(const std::string& test, const std::string& variable, const std::string& value);
  ~SelfChild();  // waits for it
  SelfChild(const SelfChild&) = delete;
  SelfChild& operator=(const SelfChild&) = delete;

  ChildEnd Wait();

 private:
  int64_t process_ = 0;  // the pid, or the process handle on Windows; 0 when not started
  ChildEnd end_;
};

// For a child that is to work at the same time as its parent: the value of
// its variable names a file, which the child makes once it runs
// (MarkRunning) and the parent waits for (WaitUntilRunning, false after
// 30 seconds).
void MarkRunning(const char* variable);
bool WaitUntilRunning(const std::string& marker);

// Runs the child to its end.
ChildEnd RunSelfAsChild(const std::string& test, const std::string& variable, const std::string& value);

// Where a child is to die: "<where>:<n>" in an environment variable, n
// counting from 1 the items (messages, files) its test counts; "none"
// when the variable is absent.
struct KillPoint {
  std::string where = "none";
  int item = 0;
  bool Is(const char* w, int n) const { return where == w && item == n; }
};
KillPoint KillPointFrom(const char* variable);

// Ends this process at once, as SIGKILL does: no destructor, no flush runs.
// On Windows, TerminateProcess with exit code kKilledExitCode.
[[noreturn]] void KillSelf();
constexpr int kKilledExitCode = 137;

}  // namespace stz::testing
