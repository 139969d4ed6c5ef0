// Runs the built zudovi as a child process in a fresh state folder and a
// fresh working folder, and keeps what it printed.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zudovi_tool_test {

namespace fs = std::filesystem;

struct ToolRun {
  int rc = -1;
  std::string out, err;
};

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/stz-tool-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    home_ = root_ / "home";
    work_ = root_ / "work";
    fs::create_directories(home_);
    fs::create_directories(work_);
    const char* build = std::getenv("STZ_BUILD_DIR");
    tool_ = std::string(build ? build : "build") + "/zudovi";
    ASSERT_TRUE(fs::exists(tool_)) << tool_;
  }
  void TearDown() override { fs::remove_all(root_); }

  // zudovi args... with STZUDOVI_HOME=home_, in work_.
  ToolRun Run(const std::vector<std::string>& args) { return RunProgram(tool_, args); }

  ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
    const fs::path out_file = root_ / "stdout", err_file = root_ / "stderr";
    ToolRun run;
    const pid_t pid = Spawn(program, args, out_file, err_file);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.rc = WEXITSTATUS(status);
    run.out = ReadFile(out_file);
    run.err = ReadFile(err_file);
    return run;
  }

  // Starts program args... as Run does, its output into the two files,
  // without waiting for it; the child's pid (-1 when fork fails).
  pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const fs::path& out_file,
              const fs::path& err_file) {
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("STZUDOVI_HOME", home_.c_str(), 1);
      setenv("ZUDOVI", tool_.c_str(), 1);
      if (chdir(work_.c_str()) != 0) _exit(126);
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(program.c_str(), argv.data());
      _exit(127);
    }
    return pid;
  }

  // The test PKI in the state folder.
  void MakePki() {
    const ToolRun r = Run({"certs", "init-test", home_.string()});
    ASSERT_EQ(r.rc, 0) << r.err;
  }

  fs::path root_, home_, work_;
  std::string tool_;
};

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Polls done until it holds; false when it still does not after limit.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace zudovi_tool_test
