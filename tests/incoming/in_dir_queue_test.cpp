#include <atomic>
#include <mutex>
#include <regex>
#include <set>

#include "incoming/delivery.h"
#include "incoming/in_dir_queue.h"
#include "incoming/queue_filing.h"
#include "platform/store/store_database.h"
#include "testing/pretend_services.h"
#include "tests/incoming/in_queue_fixture.h"
#include "zudovi/config.h"
#include "zudovi/services.h"

namespace stz::incoming {
namespace {

using engine::EngineOp;
using store::StoreOp;

constexpr int32_t kStatusDuplicate = static_cast<int32_t>(0xE0020049);

class FilingTest : public InQueueTest {
 protected:
  void SetUp() override {
    InQueueTest::SetUp();
    Start();
    params_ = ConfigSnapshot();
  }
  GwParams params_;
};

TEST_F(FilingTest, PlaceFollowsTheStatus) {
  struct Case {
    int32_t status;
    FilingPlace place;
  } cases[] = {{0, FilingPlace::kTrash},           {kDeliveredBefore, FilingPlace::kTrash},
               {kStatusStopped, FilingPlace::kStay}, {kStatusFailed, FilingPlace::kBad},
               {kStatusDuplicate, FilingPlace::kBad}, {kStatusPolicy, FilingPlace::kBad}};
  for (const Case& c : cases) EXPECT_EQ(PlaceFor(c.status), c.place) << std::hex << c.status;
}

TEST_F(FilingTest, Names) {
  EXPECT_EQ(TrashName("A.B.eml", "H1", 0), "A.H1.eml");
  EXPECT_EQ(TrashName("A.B.eml", "", 0), "A.eml");
  EXPECT_EQ(TrashName("A.B.eml", nullptr, 0), "A.eml");
  EXPECT_EQ(TrashName("A.eml", "H1", 1), "A.1.H1.eml");
  EXPECT_EQ(TrashName("A.B.eml", "", 12), "A.12.eml");
  EXPECT_EQ(TrashName("A.B.eml", "../../etc", 0), "A.eml") << "a hash from outside is a plain word or nothing";
  EXPECT_EQ(TrashName("A.B.eml", std::string(128, 'F').c_str(), 0), "A.eml");
  EXPECT_EQ(BadName("A.B.eml", 0), "A.B.eml");
  EXPECT_EQ(BadName("A.B.eml", 2), "A.B.2.eml");
}

// A taken name gives the next free one, keeping ".<hash>.eml" at the end
// where the duplicate search and the cleanup look; nothing is replaced or
// deleted.
TEST_F(FilingTest, TakenNamesGiveTheNextFreeOne) {
  struct Case {
    FilingPlace place;
    const char* found;
    const char* hash;
    std::vector<std::string> taken;
    const char* expected;
  } cases[] = {
      {FilingPlace::kTrash, "A.x.eml", "H1", {}, "A.H1.eml"},
      {FilingPlace::kTrash, "A.y.eml", "H1", {"A.H1.eml"}, "A.1.H1.eml"},
      {FilingPlace::kTrash, "A.z.eml", "H1", {"A.H1.eml", "A.1.H1.eml"}, "A.2.H1.eml"},
      {FilingPlace::kTrash, "B.eml", "", {"B.eml"}, "B.1.eml"},
      {FilingPlace::kBad, "C.eml", "H1", {}, "C.eml"},
      {FilingPlace::kBad, "C.eml", "", {"C.eml", "C.1.eml"}, "C.2.eml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string folder = c.place == FilingPlace::kTrash ? TrashDir() : BadDir();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const std::string& t : c.taken) std::ofstream(folder + t) << "earlier " << t;
    Drop(c.found, "this one");
    ASSERT_EQ(FileQueueFile(params_, c.found, c.place, c.hash, kTrashAttempts), 0u);
    EXPECT_FALSE(std::filesystem::exists(InDir() + c.found));
    EXPECT_EQ(outgoing_test::ReadAll(folder + c.expected), "this one");
    for (const std::string& t : c.taken) EXPECT_EQ(outgoing_test::ReadAll(folder + t), "earlier " + t);
    EXPECT_EQ(Files(folder).size(), c.taken.size() + 1);
  }
}

TEST_F(FilingTest, StoppedFileStaysInIn) {
  Drop("s.eml", "x");
  EXPECT_EQ(FileQueueFile(params_, "s.eml", FilingPlace::kStay, "H1", kTrashAttempts), 0u);
  EXPECT_EQ(Files(InDir()), std::vector<std::string>{"s.eml"});
  EXPECT_TRUE(Files(TrashDir()).empty());
  EXPECT_TRUE(Files(BadDir()).empty());
}

// A Trash move that fails is tried ten times six seconds apart, fewer when
// a stop comes; In/Bad gets one attempt. The file stays where it was.
TEST_F(FilingTest, FailedMovesAreRetriedSeeingTheStopAndReported) {
  struct Case {
    FilingPlace place;
    int stop_at_sleep;
    int sleeps;
  } cases[] = {{FilingPlace::kTrash, 0, 9 * 6}, {FilingPlace::kTrash, 7, 7}, {FilingPlace::kBad, 0, 0}};
  std::filesystem::remove_all(TrashDir());
  std::filesystem::remove_all(BadDir());
  Drop("m.eml", "x");
  for (const Case& c : cases) {
    ZUDOVI_ClearStop();
    env_.sleeps = 0;
    env_.stop_at_sleep = c.stop_at_sleep;
    EXPECT_NE(FileQueueFile(params_, "m.eml", c.place, "H1", kTrashAttempts), 0u);
    EXPECT_EQ(env_.sleeps, c.sleeps);
    EXPECT_TRUE(std::filesystem::exists(InDir() + "m.eml"));
  }
  const std::string events = Events();
  EXPECT_NE(events.find("MoveFile"), std::string::npos);
  EXPECT_NE(events.find(TrashDir() + "m.H1.eml"), std::string::npos);
  EXPECT_NE(events.find(BadDir() + "m.eml"), std::string::npos);
}

// Two workers on one In: the one that finds its file gone (the other filed
// it) neither waits for it nor reports a failed move.
TEST_F(FilingTest, FileTakenByAnotherWorkerIsNotWaitedFor) {
  for (FilingPlace place : {FilingPlace::kTrash, FilingPlace::kBad}) {
    env_.sleeps = 0;
    EXPECT_EQ(FileQueueFile(params_, "gone.eml", place, "H1", kTrashAttempts), 0u);
    EXPECT_EQ(env_.sleeps, 0);
  }
  EXPECT_EQ(Events().find("MoveFile"), std::string::npos);
}

// Counts the opens of files in In and fails renames into one folder a
// number of times; can report listed files smaller than they are.
class QueueEnv : public platform::EnvWrapper {
 public:
  QueueEnv(platform::Env* below, std::string in) : EnvWrapper(below), in_(std::move(in)) {
    platform::Env::SetDefaultForTesting(this);
  }
  ~QueueEnv() override { platform::Env::SetDefaultForTesting(target()); }

  uint32_t OpenFile(const std::string& path, const platform::FileOptions& opt,
                    std::unique_ptr<platform::File>* out) override {
    if (path.rfind(in_, 0) == 0) {
      std::lock_guard<std::mutex> lock(mu_);
      ++opens_[path.substr(in_.size())];
    }
    return EnvWrapper::OpenFile(path, opt, out);
  }
  uint32_t RenameNoReplace(const std::string& from, const std::string& to) override {
    if (!fail_into.empty() && to.rfind(fail_into, 0) == 0 && fail_times > 0) {
      --fail_times;
      return platform::kErrAccessDenied;
    }
    return EnvWrapper::RenameNoReplace(from, to);
  }
  // The size the worker finds a file with, before it reads it.
  uint32_t Stat(const std::string& path, platform::DirEntry* out) override {
    const uint32_t r = EnvWrapper::Stat(path, out);
    if (r == 0 && path.rfind(in_, 0) == 0) out->size -= std::min<uint64_t>(out->size, shrink_listed);
    return r;
  }
  int Opens(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu_);
    return opens_[name];
  }

  std::string fail_into;
  std::atomic<int> fail_times{0};
  uint64_t shrink_listed = 0;

 private:
  std::string in_;
  std::mutex mu_;
  std::map<std::string, int> opens_;
};

class InDirQueueTest : public InQueueTest {
 protected:
  void TearDown() override {
    EXPECT_TRUE(Eventually(WorkersEnded));
    InQueueTest::TearDown();
  }
  void Run() {
    uint32_t thread = 0;
    ASSERT_EQ(ZUDOVI_StartInDir(&thread), 0);
    EXPECT_NE(thread, 0u);
    EXPECT_NE(thread, 0xFFFFFFFFu);
  }
  // Runs the worker until its first wait, and waits for its end.
  void RunOnePass() {
    env_.sleeps = 0;
    env_.stop_at_sleep = 1;
    Run();
    ASSERT_TRUE(Eventually(WorkersEnded));
  }
  static std::string FlagSets(uint32_t output) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "\"OutputMessageFlags\"=dword:%08x\r\n\"InputMessageFlags\"=dword:00000000\r\n"
                  "\"NotifyFlags\"=dword:00000000\r\n\"ArchiveFlags\"=dword:00000000\r\n",
                  output);
    return text;
  }
};

// With the console echo on, each file found is told with the local time,
// the thread, its path and its size.
TEST_F(InDirQueueTest, ConsoleTellsEachFileFound) {
  ASSERT_EQ(ZUDOVI_Initialize(1, nullptr), 0);
  initialised_ = true;
  char program[] = "incoming";
  ASSERT_EQ(ZUDOVI_ConfigLoadParams(program), 0);
  Drop("a.eml", "garbage");
  ::testing::internal::CaptureStdout();
  RunOnePass();
  const std::string said = ::testing::internal::GetCapturedStdout();
  const std::regex line(R"((^|\n)\d\d/\d\d/\d{4},\d\d:\d\d:\d\d,TID:\d+,Found file:([^\n]*),Size:7\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(said, m, line)) << said;
  EXPECT_EQ(m[2], InDir() + "a.eml");
}

// An empty In is scanned again after "InTimeCheck" seconds (60 when unset),
// and a stop within the wait ends the worker, whose end raises the stop
// counter once more.
TEST_F(InDirQueueTest, EmptyFolderWaitsInTimeCheckAndStopsWithinTheWait) {
  struct Case {
    const char* value;
    int seconds;
  } cases[] = {{"", 60}, {"\"InTimeCheck\"=dword:00000005", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ZUDOVI_ClearStop();
    WriteRegistry(c.value);
    Start();
    env_.sleeps = 0;
    env_.stop_at_sleep = c.seconds + 1;  // the first second of the second wait
    const int passes = store_.Calls(StoreOp::kIsBd);
    Run();
    ASSERT_TRUE(Eventually(WorkersEnded));
    EXPECT_EQ(store_.Calls(StoreOp::kIsBd) - passes, 2);
    EXPECT_EQ(env_.sleeps, c.seconds + 1);
    EXPECT_EQ(ZUDOVI_GetStop(), 2u);
    ZUDOVI_UnInitialize();
    initialised_ = false;
  }
}

TEST_F(InDirQueueTest, NoWaitWithInTimeCheckZero) {
  WriteRegistry("\"InTimeCheck\"=dword:00000000");
  Start();
  Run();
  ASSERT_TRUE(Eventually([&] { return store_.Calls(StoreOp::kIsBd) >= 5; })) << Events();
  ZUDOVI_SetStop();
  ASSERT_TRUE(Eventually(WorkersEnded));
  EXPECT_EQ(env_.sleeps, 0);
}

// Each file is taken after a fresh search, with no wait between them;
// names other than "*.eml" in any case (a file still being written) are
// left alone.
TEST_F(InDirQueueTest, FilesOneAfterTheOtherWithoutWaiting) {
  Start();
  Drop("a.eml", "garbage");
  Drop("b.EML", "more garbage");
  Drop("c.eml.tmp", "half written");
  RunOnePass();
  EXPECT_EQ(Files(InDir()), std::vector<std::string>{"c.eml.tmp"});
  EXPECT_EQ(Files(BadDir()), (std::vector<std::string>{"a.eml", "b.EML"}));
  EXPECT_EQ(env_.sleeps, 1);
  EXPECT_EQ(store_.Calls(StoreOp::kIsBd), 3);
}

// Plain messages reach the store once and their files Trash under their
// names.
TEST_F(InDirQueueTest, PlainMessagesAreDeliveredAndTrashed) {
  Start();
  Drop("SMTP-0-peer-1-1-A.eml", PlainMessage("first"));
  Drop("SMTP-0-peer-1-2-A.eml", PlainMessage("second"));
  RunOnePass();
  EXPECT_TRUE(Files(InDir()).empty());
  EXPECT_TRUE(Files(BadDir()).empty()) << Events();
  EXPECT_EQ(Files(TrashDir()), (std::vector<std::string>{"SMTP-0-peer-1-1-A.eml", "SMTP-0-peer-1-2-A.eml"}));
  std::vector<store::EntrySummary> received;
  ASSERT_TRUE(Db()->List(store::StoreTable::kReceived, &received));
  EXPECT_EQ(received.size(), 2u);
}

// When two or more connection tests stay unanswered the idle pass restarts
// the spool service and counts one test less; a file found clears them.
TEST_F(InDirQueueTest, SpoolServiceRestartedWhenTestsStayUnanswered) {
  struct Case {
    uint32_t output_flags;
    bool file;
    uint32_t unanswered_after;
    bool restarted;
  } cases[] = {
      {0x400, false, 1, true},
      {0x400, true, 0, false},
      {0, false, 2, false},
  };
  testing::PretendServices services({"SLNSPOOLSVC"});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.output_flags << (c.file ? " with a file" : ""));
    ZUDOVI_ClearStop();
    WriteRegistry(FlagSets(c.output_flags), false);
    Start();
    ZUDOVI_StopServiceByName("SLNSPOOLSVC");
    ClearUnansweredTests();
    CountTestSent();
    CountTestSent();
    if (c.file) Drop("t.eml", "garbage");
    const size_t events_before = Events().size();
    RunOnePass();
    EXPECT_EQ(UnansweredTests(), c.unanswered_after);
    const bool restarted = Events().find("The spool service was restarted", events_before) != std::string::npos;
    EXPECT_EQ(restarted, c.restarted);
    EXPECT_EQ(ZUDOVI_ServiceIsAlive("SLNSPOOLSVC") != 0, c.restarted);
    ZUDOVI_StopServiceByName("SLNSPOOLSVC");
    ZUDOVI_UnInitialize();
    initialised_ = false;
  }
}

// The input life signal goes to a database-mode store while the spool
// service runs.
TEST_F(InDirQueueTest, LifeSignalWhileTheSpoolServiceRuns) {
  WriteRegistry(FlagSets(0), false);
  testing::PretendServices services({"SLNSPOOLSVC"});
  Start();
  ASSERT_EQ(ZUDOVI_StartServiceByName("SLNSPOOLSVC"), 1u);
  RunOnePass();
  ZUDOVI_StopServiceByName("SLNSPOOLSVC");
  EXPECT_EQ(store_.Calls(StoreOp::kInputLifeSignal), 1);
}

TEST_F(InDirQueueTest, FailedEngineOpenLeavesTheActiveThreadsAlone) {
  Start();
  ZUDOVI_ThreadStarted();  // another worker
  engine_.Fail(EngineOp::kCreateContext, 0xFFFFFFFFu);
  Drop("a.eml", "garbage");
  Run();
  ASSERT_TRUE(Eventually([&] { return ZUDOVI_GetStop() != 0 && engine_.Calls(EngineOp::kCreateContext) == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the thread leaves its last lines
  EXPECT_EQ(ZUDOVI_ActiveThreads(), 1u);
  ZUDOVI_ThreadEnded();
  EXPECT_EQ(Files(InDir()), std::vector<std::string>{"a.eml"});
  EXPECT_NE(Events().find("MHA_create_context"), std::string::npos);
}

// A file whose move failed is not processed again: only its move is tried,
// when In has nothing else.
TEST_F(InDirQueueTest, FileWhoseMoveFailedIsOnlyMovedLater) {
  Start();
  QueueEnv queue_env(platform::env(), InDir());
  queue_env.fail_into = BadDir();
  queue_env.fail_times = 1;
  Drop("g.eml", "garbage");
  env_.stop_at_sleep = 1;
  Run();
  ASSERT_TRUE(Eventually(WorkersEnded));
  EXPECT_EQ(Files(BadDir()), std::vector<std::string>{"g.eml"});
  EXPECT_TRUE(Files(InDir()).empty());
  EXPECT_EQ(queue_env.Opens("g.eml"), 1);
  EXPECT_EQ(store_.Calls(StoreOp::kIsBd), 2);
  EXPECT_NE(Events().find("MoveFile"), std::string::npos);
}

// A delivered file whose Trash move keeps failing (ten tries six seconds
// apart) is moved in a later pass, not delivered a second time.
TEST_F(InDirQueueTest, DeliveredFileWhoseTrashMoveFailedIsNotDeliveredAgain) {
  Start();
  QueueEnv queue_env(platform::env(), InDir());
  queue_env.fail_into = TrashDir();
  queue_env.fail_times = static_cast<int>(kTrashAttempts);
  Drop("p.eml", PlainMessage("once"));
  env_.stop_at_sleep = static_cast<int>((kTrashAttempts - 1) * kTrashRetrySeconds + 1);  // the first second of the idle wait
  Run();
  ASSERT_TRUE(Eventually(WorkersEnded));
  EXPECT_EQ(Files(TrashDir()), std::vector<std::string>{"p.eml"});
  EXPECT_TRUE(Files(InDir()).empty());
  EXPECT_EQ(queue_env.Opens("p.eml"), 1);
  EXPECT_EQ(store_.Calls(StoreOp::kStoreBdFlush), 1);
}

// A stop while the store cannot take a message leaves its file in In for
// the next run, refused nowhere.
TEST_F(InDirQueueTest, StopWhileTheStoreIsBusyLeavesTheFileInIn) {
  Start();
  store_.Fail(StoreOp::kStoreBdInit, 0xFFFFFFFFu, -1);
  Drop("p.eml", PlainMessage("waits"));
  RunOnePass();
  EXPECT_EQ(Files(InDir()), std::vector<std::string>{"p.eml"});
  EXPECT_TRUE(Files(BadDir()).empty());
  EXPECT_TRUE(Files(TrashDir()).empty());
  EXPECT_EQ(Events().find("failed in InDirQueue"), std::string::npos);
}

// A file that grew after the folder was listed is read again with the
// size the reader reports, not rejected.
TEST_F(InDirQueueTest, FileThatGrewAfterListingIsReadAgain) {
  Start();
  QueueEnv queue_env(platform::env(), InDir());
  queue_env.shrink_listed = 10;
  Drop("g.eml", "garbage that grew");
  RunOnePass();
  EXPECT_EQ(queue_env.Opens("g.eml"), 2);
  EXPECT_EQ(Events().find("ZUDOVI_ReadFile"), std::string::npos);
  EXPECT_TRUE(Files(InDir()).empty());
}

// Whatever a file throws, it goes to In/Bad with an event and the worker
// goes on with the next.
TEST_F(InDirQueueTest, ExceptionOfOneFileSendsItToBadAndTheWorkerGoesOn) {
  Start();
  Drop("a.eml", "garbage");
  Drop("b.eml", "garbage");
  env_.throw_in = InDir() + "a.eml";
  RunOnePass();
  EXPECT_EQ(Files(BadDir()), (std::vector<std::string>{"a.eml", "b.eml"}));
  const std::string events = Events();
  EXPECT_NE(events.find("Memory allocation error"), std::string::npos);
  EXPECT_NE(events.find(InDir() + "a.eml"), std::string::npos);
}

}  // namespace
}  // namespace stz::incoming
