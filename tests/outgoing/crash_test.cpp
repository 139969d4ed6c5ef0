// A connector killed at any instant loses nothing: this binary runs itself
// as a child that drains the store with the real worker and kills itself
// (SIGKILL) at a chosen point; the parent then checks that each message is
// complete in Out exactly once or waits again in the store, and that after a
// restart each went out exactly once, also when the spool service had moved
// the files to Sent in between.
#include "tests/outgoing/outgoing_fixture.h"

#include "outgoing/out_dir_queue.h"
#include "platform/store/sqlite_store.h"
#include "testing/scripted_engine.h"
#include "testing/self_child.h"

namespace stz::outgoing_test {
namespace {

constexpr int kMessages = 3;
constexpr const char* kPointVariable = "STZ_CRASH_POINT";

// Kill points (testing::KillPoint, item = message): "fetch", "write" (queue file written, not yet
// named), "save" (named) or "outcome" (before the store hears it), at the
// given message (1-based); "none" runs the pass to its end.
using testing::KillPoint;
using testing::KillSelf;

class KillingStore : public store::SqliteStore {
 public:
  explicit KillingStore(KillPoint p) : point_(p) {}
  uint32_t GetFiles(SGW_CONTEXT* ctx, uint64_t engine, SGW_FILES* files) override {
    uint32_t r = SqliteStore::GetFiles(ctx, engine, files);
    if (r == 0 && point_.Is("fetch", ++fetched_)) KillSelf();
    return r;
  }
  uint32_t DeleteFiles(SGW_CONTEXT* ctx, SGW_FILES* files, uint32_t outcome, const char* hash) override {
    if (point_.Is("outcome", ++settled_)) KillSelf();
    return SqliteStore::DeleteFiles(ctx, files, outcome, hash);
  }

 private:
  KillPoint point_;
  int fetched_ = 0;
  int settled_ = 0;
};

class KillingEnv : public NoSleepEnv {
 public:
  explicit KillingEnv(KillPoint p) : point_(p) {}
  uint32_t RenameNoReplace(const std::string& from, const std::string& to) override {
    ++saved_;
    if (point_.Is("write", saved_)) KillSelf();
    uint32_t r = NoSleepEnv::RenameNoReplace(from, to);
    if (point_.Is("save", saved_)) KillSelf();
    return r;
  }

 private:
  KillPoint point_;
  int saved_ = 0;
};

// The child's part: skipped unless the parent started this binary for it.
TEST(CrashChild, RunWorker) {
  if (!std::getenv(kPointVariable)) GTEST_SKIP() << "run by CrashTest only";
  const KillPoint point = testing::KillPointFrom(kPointVariable);
  KillingEnv env(point);
  env.stop_at_sleep = 1;  // one pass
  KillingStore sqlite(point);
  store::GatewayStore::SetForTesting(&sqlite);
  engine::ScriptedEngine engine;
  engine::SecureEngine::SetForTesting(&engine);
  ASSERT_EQ(ZUDOVI_Initialize(0, nullptr), 0);
  char program[] = "crash";
  ASSERT_EQ(ZUDOVI_ConfigLoadParams(program), 0);
  outgoing::OutDirQueue();
  ZUDOVI_UnInitialize();
  engine::SecureEngine::SetForTesting(nullptr);
  store::GatewayStore::SetForTesting(nullptr);
}

class CrashTest : public OutgoingTest {
 protected:
  // Runs the child for point; how it ended.
  testing::ChildEnd RunChild(const std::string& point) {
    return testing::RunSelfAsChild("CrashChild.RunWorker", kPointVariable, point);
  }
  std::string SentDir() { return home_ + "/mail/Sent/"; }
  // Queue files in Out and Sent that carry message i, each checked complete;
  // after a restart a temporary left in Out fails the test.
  int Copies(int i, bool restarted) {
    int copies = 0;
    for (const std::string& dir : {OutDir(), SentDir()}) {
      if (!std::filesystem::exists(dir)) continue;
      for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(restarted && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") << name << " left";
        if (name.size() < 4 || name.substr(name.size() - 4) != ".eml") continue;
        std::string text = ReadAll(dir + name);
        EXPECT_TRUE(text.size() > 4 && text.substr(text.size() - 4) == "--\r\n") << name << " is not complete";
        copies += text.find("msg-" + std::to_string(i) + ".bin") != std::string::npos;
      }
    }
    return copies;
  }
  // What the spool service does: every complete file from Out to Sent.
  void CarryToSent() {
    std::filesystem::create_directories(SentDir());
    for (const std::string& name : OutFiles())
      if (name.size() > 4 && name.substr(name.size() - 4) == ".eml")
        std::filesystem::rename(OutDir() + name, SentDir() + name);
  }
};

TEST_F(CrashTest, KilledWorkerLosesNothing) {
  // Kill point, and whether the spool service carries the files to Sent
  // before the restart.
  const std::pair<const char*, bool> cases[] = {{"fetch:1", false}, {"fetch:2", false}, {"write:2", false},
                                                {"save:1", false},  {"save:3", true},   {"outcome:2", false},
                                                {"outcome:3", true}};
  for (const auto& [point, carried] : cases) {
    SCOPED_TRACE(std::string(point) + (carried ? " carried" : ""));
    std::filesystem::remove_all(home_ + "/mail");
    std::filesystem::remove(home_ + "/store.db");
    Start();
    std::vector<int64_t> ids;
    for (int i = 1; i <= kMessages; ++i) {
      store::OutgoingMessage m = Message("crash " + std::to_string(i));
      m.attachments[0].name = "msg-" + std::to_string(i) + ".bin";
      ids.push_back(Enqueue(m));
    }
    ZUDOVI_UnInitialize();
    initialised_ = false;

    testing::ChildEnd end = RunChild(point);
    ASSERT_TRUE(end.killed) << end.exit_code;
    ASSERT_TRUE(Db()->ReleaseAbandoned());
    for (int i = 1; i <= kMessages; ++i) {
      const int copies = Copies(i, false);
      const store::SentState s = StateOf(ids[i - 1]);
      EXPECT_LE(copies, 1) << "message " << i;
      EXPECT_TRUE(copies == 1 || !s.sent) << "message " << i << " lost";
      EXPECT_TRUE(!s.sent || copies == 1) << "message " << i << " reported sent but not in Out";
    }

    if (carried) CarryToSent();

    // After a restart every message has gone out once, recorded with the
    // hash its file carries.
    end = RunChild("none");
    ASSERT_TRUE(end.Exited(0)) << end.exit_code;
    for (int i = 1; i <= kMessages; ++i) {
      EXPECT_EQ(Copies(i, true), 1) << "message " << i;
      const store::SentState s = StateOf(ids[i - 1]);
      EXPECT_TRUE(s.sent && s.outcome == 0) << "message " << i;
    }
  }
}

}  // namespace
}  // namespace stz::outgoing_test
