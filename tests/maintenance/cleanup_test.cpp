#include "maintenance/cleanup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/qncom/qncom.h"
#include "stzudovi.h"
#include "testing/mem_env.h"
#include "testing/temp_home.h"
#include "zudovi/config.h"
#include "zudovi/frame.h"

namespace stz::maintenance {
namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kNow = 1800000000;
const std::string kSent = "/mail/sent/";
const std::string kTrash = "/mail/trash/";

// In-memory files and registry; sleeps take no time but move the clock,
// count, and can run a hook (raise the stop, change a setting).
class CountingEnv : public testing::MemEnv {
 public:
  void SleepMs(uint32_t ms) override {
    MemEnv::SleepMs(ms);
    const int n = ++sleeps;
    if (on_sleep) on_sleep(n);
  }
  std::atomic<int> sleeps{0};
  std::function<void(int)> on_sleep;
};

class CleanupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZUDOVI_ClearStop();
    env_.CreateDirs(home_.path());
    env_.CreateDirs(kSent);
    env_.CreateDirs(kTrash);
    platform::Env::SetDefaultForTesting(&env_);
    GwParams& p = ParamsForTesting();
    std::snprintf(p.mail_sent, sizeof p.mail_sent, "%s", kSent.c_str());
    std::snprintf(p.mail_trash, sizeof p.mail_trash, "%s", kTrash.c_str());
    env_.SetNow(kNow);
  }
  void TearDown() override {
    ZUDOVI_ClearStop();
    platform::Env::SetDefaultForTesting(nullptr);
  }

  // The application's key with these value lines.
  void Registry(const std::string& values) {
    Put(home_.path() + "/registry.reg",
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\QUENTARA\\stelvin-gw-M]\r\n" + values + "\r\n");
    qncom::ResetForTesting();
  }
  void Put(const std::string& path, const std::string& data) {
    std::unique_ptr<platform::File> f;
    platform::FileOptions opt;
    opt.open = platform::FileOpen::kCreateAlways;
    ASSERT_EQ(env_.OpenFile(path, opt, &f), 0u) << path;
    size_t put = 0;
    ASSERT_EQ(f->Write(data.data(), data.size(), &put), 0u);
    f->Close();
  }
  // A queue file created `age` seconds before the clock's present time.
  void Aged(const std::string& path, int64_t age) {
    const int64_t now = env_.NowUnix();
    env_.SetNow(now - age);
    Put(path, "x");
    env_.SetNow(now);
  }
  bool Has(const std::string& path) { return env_.FileExists(path); }

  testing::TempHome home_;
  CountingEnv env_;
};

TEST(LifetimeSeconds, SixtyFourBitsAndClamped) {
  struct Case {
    uint32_t days;
    int64_t seconds;
  } cases[] = {
      {0, 0},
      {5, 5 * kDay},
      {24856, 24856 * kDay},  // beyond 32 signed bits
      {49711, int64_t{kMaxLifetimeDays} * kDay},  // would wrap 32 unsigned bits to under a day
      {kMaxLifetimeDays, int64_t{kMaxLifetimeDays} * kDay},
      {0xFFFFFFFFu, int64_t{kMaxLifetimeDays} * kDay},
  };
  for (const Case& c : cases) EXPECT_EQ(LifetimeSeconds(c.days), c.seconds) << c.days;
}

// Only queue-file names older than the lifetime go; exactly as old stays.
TEST_F(CleanupTest, AgeRuleAndNamePattern) {
  const int64_t lifetime = 5 * kDay;
  struct Case {
    const char* name;
    int64_t age;
    bool deleted;
  } cases[] = {
      {"SMTP-0-1799000000-1-7F-a.eml", lifetime + 1, true},
      {"SMTP-0-1799000000-2-7F-a.0123abcDEF.eml", lifetime + kDay, true},
      {"SMTP-0-1799000000-3-7F-a.eml", lifetime, false},
      {"SMTP-0-1799000000-4-7F-a.eml", lifetime - 1, false},
      {"SMTP-0-1799000000-5-7F-a.eml", -kDay, false},  // created in the future
      {"SMTP-0-1799000000-6-7F.eml", lifetime + kDay, false},  // four dashes
      {"SMTP-0-1799000000-7-7F-a.eml.tmp", lifetime + kDay, false},
      {"SMTP-0-1799000000-8-7F-a.txt", lifetime + kDay, false},
      {"plain.eml", lifetime + kDay, false},
  };
  for (const Case& c : cases) Aged(kSent + c.name, c.age);
  CleanFolder(lifetime, kSent);
  CleanFolder(lifetime, "/mail/missing/");  // skipped
  CleanFolder(lifetime, "");                // none configured: never the working folder
  for (const Case& c : cases) EXPECT_EQ(Has(kSent + c.name), !c.deleted) << c.name;
}

TEST_F(CleanupTest, StopDuringListingEndsAfterTheCurrentFile) {
  for (const char* n : {"a-1-2-3-4-5.eml", "b-1-2-3-4-5.eml", "c-1-2-3-4-5.eml"}) Aged(kTrash + n, 10 * kDay);
  ZUDOVI_SetStop();
  CleanFolder(kDay, kTrash);
  EXPECT_FALSE(Has(kTrash + "a-1-2-3-4-5.eml"));
  EXPECT_TRUE(Has(kTrash + "b-1-2-3-4-5.eml"));
}

// One cycle through the thread routine, stopped in its wait: the lifetime
// setting decides over both folders, and no value wraps into deleting all.
TEST_F(CleanupTest, LifetimeFromSettingsOverSentAndTrash) {
  struct Case {
    const char* setting;
    int64_t lifetime_days;
  } cases[] = {
      {"", 5},
      {"\"INITmeslifetime\"=dword:00000001", 1},
      {"\"INITmeslifetime\"=dword:0000c22f", kMaxLifetimeDays},  // 49711: under a day in 32 bits
      {"\"INITmeslifetime\"=dword:ffffffff", kMaxLifetimeDays},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    ZUDOVI_ClearStop();
    Registry(std::string("\"CleanupTime\"=dword:00000001\r\n") + c.setting);
    const int64_t lifetime = c.lifetime_days * kDay;
    for (const std::string& dir : {kSent, kTrash}) {
      Aged(dir + "old-0-1-2-3-4.eml", lifetime + 1);
      Aged(dir + "due-0-1-2-3-4.eml", lifetime);
      Aged(dir + "new-0-1-2-3-4.eml", lifetime / 2);
    }
    env_.on_sleep = [](int) { ZUDOVI_SetStop(); };
    CleanupQueue();
    for (const std::string& dir : {kSent, kTrash}) {
      EXPECT_FALSE(Has(dir + "old-0-1-2-3-4.eml")) << dir;
      EXPECT_TRUE(Has(dir + "due-0-1-2-3-4.eml")) << dir;
      EXPECT_TRUE(Has(dir + "new-0-1-2-3-4.eml")) << dir;
      env_.DeleteFile(dir + "due-0-1-2-3-4.eml");
      env_.DeleteFile(dir + "new-0-1-2-3-4.eml");
    }
  }
}

// The waits: a stop leaves at once, "CleanupTime" 0 looks again every
// minute, a lowered value takes over at the next minute mark.
TEST_F(CleanupTest, WaitsAndStops) {
  struct Case {
    const char* name;
    uint32_t minutes;      // "CleanupTime" at the start
    int lower_at_sleep;    // 0: never; else set "CleanupTime" to 1 then
    int stop_at_sleep;
    bool cleaned_twice;    // a file due 30 s after the first cycle is gone
  } cases[] = {
      {"stop in the wait", 2, 0, 30, false},
      {"lowered at the minute mark", 10, 30, 61, true},
      {"not lowered: still waiting", 10, 0, 61, false},
      {"cleaning off", 0, 0, 61, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZUDOVI_ClearStop();
    Registry("\"CleanupTime\"=dword:" + std::to_string(c.minutes) + "\r\n\"INITmeslifetime\"=dword:00000001");
    Aged(kSent + "soon-0-1-2-3-4.eml", kDay - 30);
    env_.sleeps = 0;
    env_.on_sleep = [&c](int n) {
      if (n == c.lower_at_sleep) SLN_ConfWriteDWORD(SLN_GetConfig(0), "CleanupTime", 1);
      if (n == c.stop_at_sleep) ZUDOVI_SetStop();
    };
    CleanupQueue();
    EXPECT_EQ(env_.sleeps, c.stop_at_sleep);
    EXPECT_EQ(ZUDOVI_ActiveThreads(), 0u);
    EXPECT_EQ(Has(kSent + "soon-0-1-2-3-4.eml"), !c.cleaned_twice);
    env_.DeleteFile(kSent + "soon-0-1-2-3-4.eml");
  }
}

TEST_F(CleanupTest, ThreadThroughTheExportRunsUntilStop) {
  Registry("\"CleanupTime\"=dword:00000001");
  Aged(kTrash + "old-0-1-2-3-4.eml", 6 * kDay);
  std::atomic<bool> waiting{false};
  env_.on_sleep = [&waiting](int) {
    waiting = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  uint32_t thread = 0;
  ASSERT_EQ(ZUDOVI_StartCleanup(&thread), 0);
  EXPECT_NE(thread, 0u);
  EXPECT_NE(thread, 0xFFFFFFFFu);
  for (int i = 0; i < 2000 && !waiting; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(waiting);
  EXPECT_EQ(ZUDOVI_ActiveThreads(), 1u);
  EXPECT_EQ(ZUDOVI_GetStop(), 0u);  // running does not stop the others
  EXPECT_FALSE(Has(kTrash + "old-0-1-2-3-4.eml"));
  ZUDOVI_SetStop();
  for (int i = 0; i < 2000 && ZUDOVI_ActiveThreads() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ZUDOVI_ActiveThreads(), 0u);
}

}  // namespace
}  // namespace stz::maintenance
