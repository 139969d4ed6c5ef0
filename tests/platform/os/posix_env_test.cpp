// What only the POSIX Env can show: error codes from errno, texts of
// codes, wildcards, and sharing between processes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "platform/os/env.h"
#include "testing/self_child.h"
#include "testing/temp_dir.h"

namespace stz::platform {
namespace {

TEST(PosixEnv, ErrnoBecomesTheWindowsCode) {
  struct Case {
    int err;
    uint32_t code;
  } cases[] = {
      {0, 0},
      {ENOENT, kErrNotFound},
      {ENOTDIR, kErrPathNotFound},
      {EACCES, kErrAccessDenied},
      {EPERM, kErrAccessDenied},
      {EROFS, kErrAccessDenied},
      {EISDIR, kErrAccessDenied},
      {EBADF, kErrInvalidHandle},
      {ENOMEM, kErrNotEnoughMemory},
      {EWOULDBLOCK, kErrSharingViolation},
      {EEXIST, kErrAlreadyExists},
      {EINVAL, kErrInvalidParameter},
      {ENOSPC, kErrDiskFull},
#ifdef EDQUOT
      {EDQUOT, kErrDiskFull},
#endif
      {ENAMETOOLONG, kErrFilenameTooLong},
      {ENOTEMPTY, kErrDirNotEmpty},
      {EIO, kErrGenFailure},
      {EMFILE, 4},
      {ENFILE, 4},
      {EXDEV, kErrGenFailure},  // anything else
  };
  for (const Case& c : cases) EXPECT_EQ(WinErrorFromErrno(c.err), c.code) << "errno " << c.err;
}

TEST(PosixEnv, CodesHaveTheirSystemTextWithoutLineEnd) {
  EXPECT_EQ(SystemErrorText(kErrSharingViolation),
            "The process cannot access the file because it is being used by another process.");
  EXPECT_EQ(SystemErrorText(1060), "The specified service does not exist as an installed service.");
  EXPECT_EQ(SystemErrorText(0xE0020004), "");
  for (uint32_t code : {0u, 2u, 3u, 5u, 32u, 80u, 183u, 1056u, 1062u}) {
    const std::string text = SystemErrorText(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code;
  }
}

TEST(PosixEnv, WildcardsMatchWholeNames) {
  struct Case {
    const char* pattern;
    std::string name;
    bool match;
  } cases[] = {
      {"*.eml", "a.eml", true},   {"*.eml", "a.eml.tmp", false}, {"*", "", true},
      {"?.eml", "ab.eml", false}, {"a*b*c", "aXbYbZc", true},    {"a*b*c", "aXbYcZ", false},
      {"*.EML", "a.eml", false},  // as case sensitive as the file system
      {"**a", std::string(20000, 'b'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern;
}

constexpr const char* kHeldFileVariable = "STZ_HELD_FILE";

// The other process of NoSharingHoldsAgainstOtherProcesses.
TEST(PosixEnvChild, OpenHeldFile) {
  const char* path = std::getenv(kHeldFileVariable);
  if (!path) GTEST_SKIP() << "run by PosixEnv only";
  FileOptions read;
  std::unique_ptr<File> f;
  EXPECT_EQ(Env::Default()->OpenFile(path, read, &f), kErrSharingViolation);
}

// The lock of a file opened with no sharing is seen by other processes,
// as a queue file being written is by the reader of another worker.
TEST(PosixEnv, NoSharingHoldsAgainstOtherProcesses) {
  const std::string dir = stz::testing::MakeTempDir("stz-env-");
  const std::string path = dir + "/q.eml";
  FileOptions opt;
  opt.open = FileOpen::kCreateNew;
  opt.share = FileShare::kNone;
  std::unique_ptr<File> held;
  ASSERT_EQ(Env::Default()->OpenFile(path, opt, &held), 0u);
  EXPECT_TRUE(stz::testing::RunSelfAsChild("PosixEnvChild.OpenHeldFile", kHeldFileVariable, path).Exited(0));
  held->Close();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace stz::platform
