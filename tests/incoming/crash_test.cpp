// A connector killed at any instant delivers each queue file exactly once:
// this binary runs itself as a child that processes In with the real
// worker into the store (SQLite records, or files) and kills itself
// (SIGKILL) at a chosen point; the parent checks what the kill left, runs
// the worker again and checks that every message was delivered once, every
// queue file lies in exactly one folder and each report was made once.
#include <gtest/gtest.h>

#include <algorithm>

#include "incoming/in_dir_queue.h"
#include "platform/engine/engine_api.h"
#include "platform/store/store_database.h"
#include "testing/self_child.h"
#include "tests/incoming/engine_wrapped.h"
#include "tests/incoming/in_queue_fixture.h"

namespace stz::incoming {
namespace {

constexpr int kFiles = 3;
constexpr const char* kPointVariable = "STZ_IN_CRASH_POINT";

// Kill points (testing::KillPoint, item = queue file): "partial" (file
// mode: one attachment of its message is stored), "commit" (the store
// committed its message, the file is still in In), "move" (the move into
// Trash is about to happen) or "moved" (it has happened); "none" runs one
// pass to its end.
using testing::KillPoint;
using testing::KillSelf;

class KillingStore : public store::SqliteStore {
 public:
  explicit KillingStore(KillPoint p) : point_(p) {}
  uint32_t StoreBdFlush(SGW_CONTEXT* ctx) override { return Committed(SqliteStore::StoreBdFlush(ctx)); }
  uint32_t StoreFileDone(const char* key) override { return Committed(SqliteStore::StoreFileDone(key)); }
  uint32_t StoreFileBegin(const char* key) override {
    ++begun_;
    return SqliteStore::StoreFileBegin(key);
  }
  uint32_t StoreFileExt(const SGW_FILE_EXT* file) override {
    const uint32_t r = SqliteStore::StoreFileExt(file);
    if (r == 0 && point_.Is("partial", begun_)) KillSelf();
    return r;
  }

 private:
  uint32_t Committed(uint32_t r) {
    if (r == 0 && point_.Is("commit", ++committed_)) KillSelf();
    return r;
  }
  KillPoint point_;
  int committed_ = 0;
  int begun_ = 0;
};

class KillingEnv : public outgoing_test::NoSleepEnv {
 public:
  explicit KillingEnv(KillPoint p) : point_(p) {}
  uint32_t RenameNoReplace(const std::string& from, const std::string& to) override {
    std::string slashed = to;  // Windows paths come with either separator
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const bool filing = slashed.find("/mail/Trash/") != std::string::npos;
    if (filing) ++filed_;
    if (filing && point_.Is("move", filed_)) KillSelf();
    const uint32_t r = NoSleepEnv::RenameNoReplace(from, to);
    if (filing && point_.Is("moved", filed_)) KillSelf();
    return r;
  }

 private:
  KillPoint point_;
  int filed_ = 0;
};

// The child's part: skipped unless the parent started this binary for it.
TEST(InCrashChild, RunWorker) {
  if (!std::getenv(kPointVariable)) GTEST_SKIP() << "run by InCrashTest only";
  const KillPoint point = testing::KillPointFrom(kPointVariable);
  KillingEnv env(point);
  env.stop_at_sleep = 1;  // one pass over In
  KillingStore sqlite(point);
  store::GatewayStore::SetForTesting(&sqlite);
  ASSERT_EQ(ZUDOVI_Initialize(0, nullptr), 0);
  char program[] = "crash";
  ASSERT_EQ(ZUDOVI_ConfigLoadParams(program), 0);
  InDirQueue();
  ZUDOVI_UnInitialize();
  store::GatewayStore::SetForTesting(nullptr);
}

class InCrashTest : public InQueueTest {
 protected:
  // Runs the child for point; how it ended.
  static testing::ChildEnd RunChild(const std::string& point) {
    return testing::RunSelfAsChild("InCrashChild.RunWorker", kPointVariable, point);
  }

  static std::string Stem(int i) { return "SMTP-0-peer-100-" + std::to_string(i) + "-A"; }
  static std::string Subject(int i) { return "crash " + std::to_string(i); }
  // Odd files carry an engine container that asks for a report; even ones
  // are plain mail, remembered by the store under the file's SHA-256.
  static bool ByEngine(int i) { return i % 2 == 1; }

  // Message i with two attachments "crash-<i>-a.txt" and "...-b.txt".
  static std::string Text(int i) {
    const std::string name = "crash-" + std::to_string(i);
    std::string text = "From: gateway1@stz.test\r\nTo: gateway2@stz.test\r\nSubject: " + Subject(i) +
                       "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                       "--b\r\nContent-Type: text/plain\r\n\r\nHello.\r\n";
    for (const char* part : {"-a.txt", "-b.txt"})
      text += "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" +
              name + part + "\"\r\n\r\n" + name + part + "\r\n";
    return text + "--b--\r\n";
  }
  void MakeQueueFiles() {
    uint64_t engine = 0;
    ASSERT_EQ(MHA_create_context(&engine), 0u);
    for (int i = 1; i <= kFiles; ++i)
      Drop(Stem(i) + ".eml", ByEngine(i) ? EngineWrapped(engine, ConfigSnapshot(), Text(i),
                                                         kFlagEncrypt | kFlagSign | kFlagReport)
                                         : Text(i));
    MHA_close_context(engine);
  }

  // Copies of file i over In, In/Bad and Trash (its stem, then '.').
  int Copies(int i) {
    int copies = 0;
    for (const std::string& dir : {InDir(), BadDir(), TrashDir()})
      for (const std::string& name : Files(dir)) copies += name.rfind(Stem(i) + ".", 0) == 0;
    return copies;
  }
  // File i lies in Trash under a name with its message hash.
  bool TrashedWithHash(int i) {
    for (const std::string& name : Files(TrashDir()))
      if (name.rfind(Stem(i) + ".", 0) == 0 && name != Stem(i) + ".eml") return true;
    return false;
  }
  // Copies of message i in the store: its records by subject, or in file
  // mode its attachment "crash-<i><part>" (a copy numbered " (1)" too).
  int Stored(int i, bool file_mode, const std::string& part) {
    int n = 0;
    if (file_mode) {
      const std::string folder = home_ + "/mail/Store/";
      if (!std::filesystem::exists(folder)) return 0;
      const std::string name = "crash-" + std::to_string(i) + part;
      for (const std::string& f : Files(folder)) n += f.rfind(name, 0) == 0 && f.find(".meta") == std::string::npos;
      return n;
    }
    std::vector<store::EntrySummary> received;
    EXPECT_TRUE(Db()->List(store::StoreTable::kReceived, &received));
    for (const store::EntrySummary& e : received) n += e.subject == Subject(i);
    return n;
  }
};

TEST_F(InCrashTest, KilledWorkerDeliversEachFileExactlyOnce) {
  struct Case {
    bool file_mode;
    const char* point;
  } cases[] = {{false, "commit:1"}, {false, "commit:2"}, {false, "move:1"}, {false, "move:2"},
               {false, "moved:1"},  {false, "moved:3"},  {true, "partial:1"}, {true, "partial:2"},
               {true, "commit:1"},  {true, "move:2"}};
  for (const Case& c : cases) {
    const char* point = c.point;
    SCOPED_TRACE(::testing::Message() << (c.file_mode ? "file mode " : "database ") << point);
    std::filesystem::remove_all(home_ + "/mail");
    std::filesystem::remove(home_ + "/store.db");
    WriteRegistry(c.file_mode ? "\"StoreMode\"=dword:00000000" : "");
    Start();
    MakeQueueFiles();
    ZUDOVI_UnInitialize();
    initialised_ = false;

    testing::ChildEnd end = RunChild(point);
    ASSERT_TRUE(end.killed) << end.exit_code;
    for (int i = 1; i <= kFiles; ++i) {
      EXPECT_EQ(Copies(i), 1) << "file " << i;
      for (const char* part : {"-a", "-b"}) EXPECT_LE(Stored(i, c.file_mode, part), 1) << "file " << i << part;
    }

    end = RunChild("none");
    ASSERT_TRUE(end.Exited(0)) << end.exit_code;
    EXPECT_TRUE(Files(InDir()).empty());
    EXPECT_TRUE(Files(BadDir()).empty());
    size_t reports_due = 0;
    for (int i = 1; i <= kFiles; ++i) {
      EXPECT_EQ(Copies(i), 1) << "file " << i;
      for (const char* part : {"-a", "-b"}) EXPECT_EQ(Stored(i, c.file_mode, part), 1) << "file " << i << part;
      EXPECT_EQ(TrashedWithHash(i), ByEngine(i)) << "file " << i;
      // A report is made once, with the delivery or, after a kill between
      // the two, by the run that finds the message delivered.
      reports_due += ByEngine(i);
    }
    EXPECT_EQ(OutFiles().size(), reports_due);
  }
}

}  // namespace
}  // namespace stz::incoming
