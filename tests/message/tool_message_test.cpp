// `zudovi assemble` and `zudovi parse` as an administrator runs them: no
// header line of the caller's choosing, texts shown in UTF-8.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "tests/frame/frame_fixture.h"

// The child gets the test's own environment, so settings such as STZ_BUILD_DIR reach the tool.
extern char** environ;

namespace {

struct ToolResult {
  // Stays -1 if the pipe or spawn fails; holds the exit code when the tool exits normally.
  int status = -1;
  std::string out;
};

std::string ToolPath() {
  // When STZ_BUILD_DIR is set, it decides where the tool is looked for.
  if (const char* dir = std::getenv("STZ_BUILD_DIR")) return std::string(dir) + "/zudovi";
  char self[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string exe(self, n > 0 ? static_cast<size_t>(n) : 0);
  // Cuts the running test's path at the last "/tests/" and appends the tool name. If readlink
  // fails, the path is empty and the result is just "/zudovi".
  return exe.substr(0, exe.rfind("/tests/")) + "/zudovi";  // build/tests/message/test_message
}

// Runs the tool with the arguments as given (no shell in between).
ToolResult RunTool(const std::vector<std::string>& args) {
  const std::string path = ToolPath();
  // argv[0] is the tool path, followed by each argument as one element, ending with the null
  // pointer posix_spawn requires.
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  ToolResult r;
  if (pipe(fds) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout goes to the pipe's write end and its copy of the read end is closed. stderr
  // goes to /dev/null, so only stdout is captured.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end before reading; otherwise read would never see end of file
  // after the child exits.
  close(fds[1]);
  char buf[4096];
  // All output is read before waitpid, so a child that writes more than the pipe holds is not left
  // blocked.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  // The status is replaced by the exit code only after a successful spawn and a normal exit.
  if (spawned == 0 && waitpid(pid, &r.status, 0) == pid && WIFEXITED(r.status)) r.status = WEXITSTATUS(r.status);
  return r;
}

class ToolMessageTest : public stz::testing::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // Without an executable tool, the tests are skipped rather than failed.
    if (access(ToolPath().c_str(), X_OK) != 0) GTEST_SKIP() << "no tool at " << ToolPath();
  }
};

TEST_F(ToolMessageTest, AssembleRefusesValuesThatAddHeaderLines) {
  const std::vector<std::vector<std::string>> cases = {
      {"--to", "c@d\r\nBcc: evil@attacker.example"},
      {"--cc", "c@d\r\nBcc: evil@attacker.example"},
      {"--bcc", "c@d\nBcc: evil@attacker.example"},
      {"--to", "c@d, evil@attacker.example"},
      {"--subject", "hi\r\nBcc: evil@attacker.example"},
  };
  // Each case adds one bad option after a valid sender and To. The tool must exit nonzero and
  // print nothing that contains the injected address.
  for (const auto& extra : cases) {
    SCOPED_TRACE(extra[0] + " " + extra[1]);
    std::vector<std::string> args = {"assemble", "--from", "a@b", "--to", "x@y"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolResult r = RunTool(args);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out.find("evil"), std::string::npos) << r.out;
  }
  const ToolResult sender = RunTool({"assemble", "--from", "a@b\r\nBcc: evil@attacker.example", "--to", "x@y"});
  EXPECT_NE(sender.status, 0);
  EXPECT_EQ(sender.out.find("evil"), std::string::npos);
  // The refusal also reaches the fixture's event log, with the same error code the library tests
  // expect.
  EXPECT_NE(Events().find("with error 0x80070057"), std::string::npos);
}

TEST_F(ToolMessageTest, AssembleWritesAnExchangeSenderOnOneLine) {
  const ToolResult r = RunTool({"assemble", "--from", "a@b", "--from-type", "EX", "--to", "x@y", "--cc", "z@w",
                                "--subject", "s"});
  ASSERT_EQ(r.status, 0);
  const std::string header = r.out.substr(0, r.out.find("\r\n\r\n"));
  // An EX sender is written as an encapsulated address on the From line itself, followed directly
  // by To, and the Cc after it stays intact.
  EXPECT_NE(header.find("From: IMCEAEX-YUBi@exchange\r\nTo: "), std::string::npos) << header;
  EXPECT_NE(header.find("\r\nCc: z@w\r\n"), std::string::npos) << header;
}

TEST_F(ToolMessageTest, ParseShowsTextsInUtf8) {
  // "Привет" and "мир" in each set, UTF-8 in the test's own source.
  const struct {
    const char* charset;
    std::string hello, world;  // in that set
  } cases[] = {
      {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "\xCD\xC9\xD2"},
      {"utf-8", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xD0\xBC\xD0\xB8\xD1\x80"},
      {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "\xEC\xE8\xF0"},
  };
  const std::string hello = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  const std::string world = "\xD0\xBC\xD0\xB8\xD1\x80";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    // Every byte is written as =XX inside a Q encoded word (0xF0 becomes =F0), so the file's
    // header stays plain ASCII whatever the charset.
    const std::string q = std::string("=?") + c.charset + "?Q?";
    auto encoded = [&](const std::string& bytes) {
      std::string out = q;
      for (unsigned char b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "=%02X", b);
        out += hex;
      }
      return out + "?=";
    };
    const std::string path = home_ + "/in.eml";
    // The subject's second word starts with an encoded space. The blank between the two words is
    // dropped when decoding, so the expected subject has exactly one space.
    std::ofstream(path, std::ios::binary)
        << "From: " << encoded(c.hello) << " <a@b.c>\r\nTo: " << encoded(c.world) << " <d@e.f>\r\n"
        << "Subject: " << encoded(c.hello) << " " << encoded(" " + c.world) << "\r\n"
        << "Content-Type: text/plain; charset=" << c.charset << "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
        << c.world << "\r\n";
    const ToolResult r = RunTool({"parse", path});
    ASSERT_EQ(r.status, 0);
    // Output is checked as JSON fields holding UTF-8, whichever charset the input used.
    EXPECT_NE(r.out.find("\"sender_name\": \"" + hello + "\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"name\": \"" + world + "\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"subject\": \"" + hello + " " + world + "\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"memo\": \"" + world), std::string::npos) << r.out;
  }
}

}  // namespace
