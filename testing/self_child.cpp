#include "testing/self_child.h"

#ifdef _WIN32
namespace stz::testing {
// A wait status is a POSIX one: the tests that kill a child are not run on Windows.
int RunSelfAsChild(const std::string&, const std::string&, const std::string&) { return -1; }
KillPoint KillPointFrom(const char*) { return {}; }
void KillSelf() { std::abort(); }
}  // namespace stz::testing
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

extern char** environ;

namespace stz::testing {

int RunSelfAsChild(const std::string& test, const std::string& variable, const std::string& value) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.push_back(*e);
  env_strings.push_back(variable + "=" + value);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string exe = std::filesystem::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=" + test;
  char* argv[] = {exe.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

KillPoint KillPointFrom(const char* variable) {
  KillPoint p;
  const char* v = std::getenv(variable);
  if (!v) return p;
  const std::string s = v;
  const size_t colon = s.find(':');
  p.where = s.substr(0, colon);
  if (colon != std::string::npos) p.item = std::stoi(s.substr(colon + 1));
  return p;
}

void KillSelf() {
  ::kill(::getpid(), SIGKILL);
  std::abort();
}

}  // namespace stz::testing
#endif
