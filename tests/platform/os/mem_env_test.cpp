// What the in-memory Env adds for tests: a clock of its own, settable
// file times, and nothing on the disk.
#include "testing/mem_env.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace stz::testing {
namespace {

// SleepMs advances the env's own clock instead of waiting. 2500 ms moves NowUnix from 1700000000
// to 1700000002, dropping the part second, while NowMicros keeps the extra 500000 µs.
TEST(MemEnv, ClockStandsStillUntilSetOrSlept) {
  MemEnv env;
  env.SetNow(1700000000);
  EXPECT_EQ(env.NowUnix(), 1700000000);
  env.SleepMs(2500);
  EXPECT_EQ(env.NowUnix(), 1700000002);
  EXPECT_EQ(env.NowMicros(), 1700000002500000);

  ASSERT_EQ(env.CreateDirs("/q/Trash"), 0u);
  platform::FileOptions opt;
  opt.open = platform::FileOpen::kCreateNew;
  std::unique_ptr<platform::File> f;
  ASSERT_EQ(env.OpenFile("/q/Trash/old.eml", opt, &f), 0u);
  f->Close();
  platform::DirEntry st;
  ASSERT_EQ(env.Stat("/q/Trash/old.eml", &st), 0u);
  // A new file takes its times from the env's clock, not the host's, so its mtime is the second
  // the clock reached after the sleep.
  EXPECT_EQ(st.mtime_unix, 1700000002);
  ASSERT_EQ(env.SetMtime("/q/Trash/old.eml", 1600000000), 0u);
  std::vector<platform::DirEntry> entries;
  ASSERT_EQ(env.ListDir("/q/Trash/", "*.eml", &entries), 0u);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].mtime_unix, 1600000000);
  EXPECT_EQ(entries[0].created_unix, 1700000002) << "a birth time: a later write leaves it";
  // SetMtime on a path that was never made reports not-found and creates nothing.
  EXPECT_EQ(env.SetMtime("/q/none", 1), platform::kErrNotFound);
  EXPECT_FALSE(std::filesystem::exists("/q/Trash")) << "nothing reaches the disk";
}

TEST(MemEnv, PathsAreTakenAsTheSystemWould) {
  MemEnv env;
  ASSERT_EQ(env.CreateDirs("/a/b"), 0u);
  EXPECT_TRUE(env.DirExists("/a//b/"));
  EXPECT_TRUE(env.DirExists("/a/./b/../b"));
  EXPECT_TRUE(env.DirExists("a/b")) << "relative to /";
  platform::FileOptions opt;
  opt.open = platform::FileOpen::kCreateAlways;
  std::unique_ptr<platform::File> f;
  ASSERT_EQ(env.OpenFile("/a/file", opt, &f), 0u);
  // A regular file in the middle of a path leaves the rest unresolvable, as on a real file system.
  EXPECT_EQ(env.CreateDirs("/a/file/c"), platform::kErrPathNotFound);
}

}  // namespace
}  // namespace stz::testing
