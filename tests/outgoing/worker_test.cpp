/*
 * Tests the outgoing worker started through ZUDOVI_StartOutDir, with a ScriptedStore that forwards
 * to an SqliteStore and a ScriptedEngine installed through SetForTesting; both count calls per
 * operation. env_.stop_at_sleep stops the library at the given sleep, so each run ends after a
 * known number of passes, and Eventually(WorkersEnded) waits for the thread to leave. ChecksTest
 * drives the periodic checks directly: PeriodicCrlUpdate, which reads TimeCheckCrl and
 * LastCRLUpdate, and CheckIdleTimeLimit.
 */
#include <chrono>
#include <filesystem>
#include <fstream>

#include "outgoing/out_dir_queue.h"
#include "pipeline/periodic_checks.h"
#include "platform/store/sqlite_store.h"
#include "testing/pretend_services.h"
#include "testing/scripted_engine.h"
#include "testing/scripted_store.h"
#include "tests/outgoing/outgoing_fixture.h"

namespace stz::outgoing_test {
namespace {

using engine::EngineOp;
using store::StoreOp;

// The worker over the SQLite store (behind a scripted store) and an engine
// double that accepts everything.
class WorkerTest : public OutgoingTest {
 protected:
  // The doubles are installed after the base SetUp. TearDown waits for the worker to end before
  // removing them, because the thread calls through them until it leaves.
  void SetUp() override {
    OutgoingTest::SetUp();
    store::GatewayStore::SetForTesting(&store_);
    engine::SecureEngine::SetForTesting(&engine_);
  }
  void TearDown() override {
    EXPECT_TRUE(Eventually(WorkersEnded));
    engine::SecureEngine::SetForTesting(nullptr);
    store::GatewayStore::SetForTesting(nullptr);
    OutgoingTest::TearDown();
  }
  // Starts the worker through the C interface.
  void Run() {
    // Both 0 and 0xFFFFFFFF are taken as "no thread started".
    uint32_t thread = 0;
    ASSERT_EQ(ZUDOVI_StartOutDir(&thread), 0);
    EXPECT_NE(thread, 0u);
    EXPECT_NE(thread, 0xFFFFFFFFu);
  }

  store::SqliteStore sqlite_;
  // The store forwards to sqlite_, which is declared first, so it is constructed first and
  // destroyed last.
  store::ScriptedStore store_{&sqlite_};
  engine::ScriptedEngine engine_;
};

// stop_at_sleep 1 stops the library in the first pause, so this is one pass. It makes four
// kGetFiles calls for three messages, but only one FreeGetFiles and one DeinitGetFiles, and it
// closes the engine context once.
TEST_F(WorkerTest, PassSendsEverythingThenPausesUntilStop) {
  Start();
  for (const char* s : {"a", "b", "c"}) Enqueue(Message(s));
  env_.stop_at_sleep = 1;
  Run();
  ASSERT_TRUE(Eventually(WorkersEnded));
  EXPECT_EQ(OutFiles().size(), 3u);
  EXPECT_EQ(store_.Calls(StoreOp::kGetFiles), 4);
  EXPECT_EQ(store_.Calls(StoreOp::kFreeGetFiles), 1);
  EXPECT_EQ(store_.Calls(StoreOp::kDeinitGetFiles), 1);
  EXPECT_EQ(engine_.Calls(EngineOp::kCloseContext), 1);
  EXPECT_EQ(store_.Calls(StoreOp::kOutputLifeSignal), 0);  // the spool service does not run
  EXPECT_EQ(env_.sleeps, 1);
}

// A save cut short by a kill leaves "*.eml.tmp" in Out; the next start
// removes it once it is old, and leaves a fresh one (a save under way).
TEST_F(WorkerTest, StartRemovesTheTemporariesOfSavesCutShort) {
  Start();
  namespace fs = std::filesystem;
  // The temporary and the saved message backdated below are both old. The fresh temporary keeps
  // the current time, so its save counts as under way.
  for (const char* name : {"old.eml.tmp", "fresh.eml.tmp", "old.eml"}) std::ofstream(OutDir() + name) << "x";
  const auto two_hours_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
  fs::last_write_time(OutDir() + "old.eml.tmp", two_hours_ago);
  fs::last_write_time(OutDir() + "old.eml", two_hours_ago);
  env_.stop_at_sleep = 1;
  Run();
  ASSERT_TRUE(Eventually(WorkersEnded));
  EXPECT_FALSE(fs::exists(OutDir() + "old.eml.tmp"));
  EXPECT_TRUE(fs::exists(OutDir() + "fresh.eml.tmp"));
  EXPECT_TRUE(fs::exists(OutDir() + "old.eml")) << "a saved message is the spool's";
}

TEST_F(WorkerTest, LifeSignalWhileTheSpoolServiceRuns) {
  WriteRegistry("");
  // PretendServices registers SLNSPOOLSVC. Once it is started, the single pass sends one life
  // signal, where the run without the service sends none.
  testing::PretendServices services({"SLNSPOOLSVC"});
  Start();
  ASSERT_EQ(ZUDOVI_StartServiceByName("SLNSPOOLSVC"), 1u);
  env_.stop_at_sleep = 1;
  Run();
  ASSERT_TRUE(Eventually(WorkersEnded));
  ZUDOVI_StopServiceByName("SLNSPOOLSVC");
  EXPECT_EQ(store_.Calls(StoreOp::kOutputLifeSignal), 1);
}

// Each pause lasts OutTimeCheck sleeps. stop_at_sleep = n + 1 lands in the second pause, so
// exactly two passes run. For example, with the value missing the pause is 60 sleeps and the stop
// comes at sleep 61.
TEST_F(WorkerTest, PauseIsOutTimeCheckSecondsSixtyWhenMissing) {
  struct Case {
    const char* value;
    int sleeps_per_pause;
  } cases[] = {{"", 60}, {"\"OutTimeCheck\"=dword:00000005", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Each case clears the stop left by the previous one. UnInitialize with initialised_ = false
    // makes the next Start read the new registry value.
    ZUDOVI_ClearStop();
    WriteRegistry(c.value);
    Start();
    env_.sleeps = 0;
    env_.stop_at_sleep = c.sleeps_per_pause + 1;  // in the second pause
    // store_ counts across cases, so only the passes made since this point are compared.
    const int passes = store_.Calls(StoreOp::kGetFiles);
    Run();
    ASSERT_TRUE(Eventually(WorkersEnded));
    EXPECT_EQ(store_.Calls(StoreOp::kGetFiles) - passes, 2);
    ZUDOVI_UnInitialize();
    initialised_ = false;
  }
}

TEST_F(WorkerTest, NoPauseWithOutTimeCheckZero) {
  WriteRegistry("\"OutTimeCheck\"=dword:00000000");
  Start();
  Run();
  // With OutTimeCheck 0 there is no pause to stop in, so the test waits for five passes and stops
  // the library by hand.
  ASSERT_TRUE(Eventually([&] { return store_.Calls(StoreOp::kGetFiles) >= 5; }));
  ZUDOVI_SetStop();
  ASSERT_TRUE(Eventually(WorkersEnded));
  EXPECT_EQ(env_.sleeps, 0);
}

// A worker that cannot open its engine or store stops the library; what it
// opened is closed again.
TEST_F(WorkerTest, StartFailuresStopEverything) {
  // closes is the number of context closes expected. It is 0 when the failing step comes before a
  // context exists and 1 once one was created. In the store case kCount fails no engine step;
  // there, with MHA_vcert_init having succeeded, kVcertFinal is expected once.
  struct Case {
    EngineOp engine_op;
    bool store_fails;
    const char* event;
    int closes;
  } cases[] = {
      {EngineOp::kInitMinimal, false, "MHA_init_minimal", 0},
      {EngineOp::kCreateContext, false, "MHA_create_context", 0},
      {EngineOp::kVcertInit, false, "MHA_vcert_init", 1},
      {EngineOp::kCount, true, "SGW_init_get_files", 1},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    ZUDOVI_ClearStop();
    // Fresh doubles for each case start every count at zero. The fixture's own doubles are put
    // back at the end of the loop.
    engine::ScriptedEngine engine;
    engine::SecureEngine::SetForTesting(&engine);
    store::ScriptedStore store(&sqlite_);
    store::GatewayStore::SetForTesting(&store);
    if (c.store_fails)
      store.Fail(StoreOp::kInitGetFiles, 0xFFFFFFFFu);
    else
      engine.Fail(c.engine_op, 0xFFFFFFFFu);
    Run();
    // The wait is for both the stop flag and the expected closes.
    ASSERT_TRUE(Eventually([&] { return ZUDOVI_GetStop() != 0 && engine.Calls(EngineOp::kCloseContext) == c.closes; }));
    EXPECT_EQ(ZUDOVI_ActiveThreads(), 0u);
    EXPECT_EQ(store.Calls(StoreOp::kGetFiles), 0);
    EXPECT_EQ(engine.Calls(EngineOp::kVcertFinal), c.store_fails ? 1 : 0);
    EXPECT_NE(Events().find(c.event), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the thread leaves its last lines
    engine::SecureEngine::SetForTesting(&engine_);
    store::GatewayStore::SetForTesting(&store_);
  }
  // Across the four cases, the event E0020009 must appear at least once.
  EXPECT_NE(Events().find("E0020009"), std::string::npos);
}

TEST_F(WorkerTest, UnreadableFlagSetsEndTheWorker) {
  // With the second argument false the flag sets cannot be read, as the test name says: the worker
  // ends before any pass and logs ZUDOVI_PrepareOutgoingMail.
  WriteRegistry("", false);
  Start();
  Enqueue(Message("waits"));
  Run();
  ASSERT_TRUE(Eventually(WorkersEnded));
  EXPECT_EQ(store_.Calls(StoreOp::kGetFiles), 0);
  EXPECT_NE(Events().find("ZUDOVI_PrepareOutgoingMail"), std::string::npos);
}

TEST_F(WorkerTest, StoreErrorEndsThePassWithoutFreeGetFiles) {
  Start();
  Enqueue(Message("a"));
  // With kGetFiles failing, the pass ends after one call, FreeGetFiles is never called, and the
  // queued message is not written to Out.
  store_.Fail(StoreOp::kGetFiles, 0xFFFFFFFFu);
  env_.stop_at_sleep = 1;
  Run();
  ASSERT_TRUE(Eventually(WorkersEnded));
  EXPECT_EQ(store_.Calls(StoreOp::kGetFiles), 1);
  EXPECT_EQ(store_.Calls(StoreOp::kFreeGetFiles), 0);
  EXPECT_TRUE(OutFiles().empty());
}

class ChecksTest : public OutgoingTest {
 protected:
  void SetUp() override {
    OutgoingTest::SetUp();
    engine::SecureEngine::SetForTesting(&engine_);
  }
  void TearDown() override {
    engine::SecureEngine::SetForTesting(nullptr);
    OutgoingTest::TearDown();
  }
  static uint32_t LastUpdate() {
    // 0xDEAD is returned when the value cannot be read, so a missing LastCRLUpdate is told apart
    // from a stored 0.
    uint32_t v = 0xDEAD;
    return SLN_ConfGetDWORD(kDefaultRootPath, "LastCRLUpdate", &v, kHiveUser) == 0 ? v : 0xDEAD;
  }
  engine::ScriptedEngine engine_;
};

TEST_F(ChecksTest, RevocationCheckSchedule) {
  // TimeCheckCrl 2 sets the period: 2 × 3600 = 7200 s. Storing now − 7201 puts the last update one
  // second past the period, so the third call checks again, while the second call, made at once,
  // does not.
  WriteRegistry("\"CertificateFlags\"=dword:00000088\r\n\"TimeCheckCrl\"=dword:00000002");
  Start();
  const uint32_t now = static_cast<uint32_t>(platform::env()->NowUnix());
  pipeline::PeriodicCrlUpdate(1);  // never checked: created, and checked at once
  EXPECT_EQ(engine_.Calls(EngineOp::kVcertCrlRefresh), 1);
  EXPECT_EQ(engine_.Calls(EngineOp::kCheckExpiringCertKey), 1);
  EXPECT_EQ(engine_.Calls(EngineOp::kCheckRAUpdate), 1);
  EXPECT_GE(LastUpdate(), now);
  pipeline::PeriodicCrlUpdate(1);  // within the period
  EXPECT_EQ(engine_.Calls(EngineOp::kCheckExpiringCertKey), 1);
  ASSERT_EQ(SLN_ConfSetDWORD(kDefaultRootPath, "LastCRLUpdate", now - 2 * 3600 - 1, kHiveUser), 0u);
  pipeline::PeriodicCrlUpdate(1);
  EXPECT_EQ(engine_.Calls(EngineOp::kCheckExpiringCertKey), 2);
}

TEST_F(ChecksTest, NoRevocationWork) {
  // There is no revocation work when TimeCheckCrl is 0 or when CertificateFlags is missing, even
  // with a non-zero period.
  struct Case {
    const char* values;
  } cases[] = {
      {"\"CertificateFlags\"=dword:00000088\r\n\"TimeCheckCrl\"=dword:00000000"},
      {"\"TimeCheckCrl\"=dword:00000001"},  // no CertificateFlags
  };
  for (const Case& c : cases) {
    WriteRegistry(c.values);
    Start();
    pipeline::PeriodicCrlUpdate(1);
    EXPECT_EQ(engine_.Calls(EngineOp::kCheckExpiringCertKey), 0) << c.values;
    EXPECT_EQ(engine_.Calls(EngineOp::kVcertCrlRefresh), 0);
    ZUDOVI_UnInitialize();
    initialised_ = false;
  }
}

TEST_F(ChecksTest, IdleTimeCheck) {
  struct Case {
    const char* flags;
    uint32_t unanswered;
    uint32_t lost;
  } cases[] = {
      {"\"OutputMessageFlags\"=dword:00000000", 5, 0},
      {"\"OutputMessageFlags\"=dword:00000400", 1, 0},
      {"\"OutputMessageFlags\"=dword:00000400", 2, 1},
      {"", 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    WriteRegistry(c.flags, false);
    Start();
    ClearUnansweredTests();
    for (uint32_t i = 0; i < c.unanswered; ++i) CountTestSent();
    EXPECT_EQ(pipeline::CheckIdleTimeLimit(), c.lost);
    ZUDOVI_UnInitialize();
    initialised_ = false;
  }
}

}  // namespace
}  // namespace stz::outgoing_test
