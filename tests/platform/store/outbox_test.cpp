/*
 * Tests the outgoing queue in the store database through the SGW_ calls a gateway engine makes.
 * SGW_init_get_files opens a context, and SGW_get_files hands out the oldest waiting message and
 * marks it taken. SGW_note_output records a queue file and hash while the message is held,
 * SGW_delete_files records the outcome and moves the entry to the sent table, and SGW_free_files
 * releases the record. A get returns 1 when nothing waits. Other tests cover messages left by
 * ended or stalled holders, two processes draining one queue, the database file's location and
 * modes, and a store that fails on request.
 */
#include <sqlite3.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

#include "platform/os/path.h"
#include "platform/store/store_api.h"
#include "testing/scripted_store.h"
#include "testing/self_child.h"
#include "tests/platform/store/store_test_home.h"

namespace stz::store {
namespace {

// The 16-byte body holds CRLF and non-ASCII bytes. One attachment contains zero bytes and the
// other is empty, so lengths must be carried rather than found by a terminator.
OutgoingMessage Sample(const std::string& subject) {
  OutgoingMessage m;
  m.from = {"SMTP", "sender@stz.test"};
  m.recipients = {{"SMTP", "a@peer.test"}, {"EX", "/o=Org/cn=Recipients/cn=b"}};
  m.subject = subject;
  m.body = std::string("line 1\r\n\xCF\xF0\xE8\xE2\xE5\xF2\r\n", 16);
  m.flags = kSgwSign | kSgwEncrypt;
  m.attachments = {{"data.bin", std::string("\x00\x01\xFF\x00", 4), 0}, {"empty.txt", "", 0}};
  return m;
}

// Returns 0 if Enqueue fails, after the failure is reported with the store's last error.
int64_t Enqueue(StoreDatabase* db, const OutgoingMessage& m) {
  int64_t id = 0;
  EXPECT_TRUE(db->Enqueue(m, &id)) << db->LastError();
  return id;
}

class OutboxTest : public StoreTestHome {};

TEST_F(OutboxTest, HandsOutOldestFirstAndMovesOutcomeToSent) {
  auto db = OpenDb();
  OutgoingMessage first = Sample("first");
  first.subject.reset();  // a message without subject
  int64_t id1 = Enqueue(db.get(), first);
  int64_t id2 = Enqueue(db.get(), Sample("second"));

  SGW_CONTEXT ctx{};
  ASSERT_EQ(SGW_init_get_files(&ctx), 0u);
  SGW_FILES f{};
  ASSERT_EQ(SGW_get_files(&ctx, 0, &f), 0u);
  EXPECT_EQ(f.qwStoreId, static_cast<uint64_t>(id1));
  EXPECT_EQ(f.pszSubject, nullptr);
  EXPECT_STREQ(f.pszFromType, "SMTP");
  EXPECT_STREQ(f.pszFromAddr, "sender@stz.test");
  EXPECT_EQ(std::string(f.pBody, f.cbBody), first.body);
  EXPECT_EQ(f.dwFlags, kSgwSign | kSgwEncrypt);
  ASSERT_EQ(f.cRecipients, 2u);
  EXPECT_STREQ(f.pRecipients[1].pszType, "EX");
  EXPECT_STREQ(f.pRecipients[1].pszAddr, "/o=Org/cn=Recipients/cn=b");
  ASSERT_EQ(f.cAttachments, 2u);
  EXPECT_EQ(std::string(f.pAttachments[0].pContent, f.pAttachments[0].cbContent), std::string("\0\1\xFF\0", 4));
  EXPECT_STREQ(f.pAttachments[1].pszFileName, "empty.txt");
  EXPECT_EQ(f.pAttachments[1].cbContent, 0u);
  // Outcome 0 with hash ABC123 is recorded. SGW_free_files then clears pStoreBlock, so the record
  // cannot be used again.
  EXPECT_EQ(SGW_delete_files(&ctx, &f, 0, "ABC123"), 0u);
  EXPECT_EQ(SGW_free_files(&f), 0u);
  EXPECT_EQ(f.pStoreBlock, nullptr);

  SGW_FILES g{};
  ASSERT_EQ(SGW_get_files(&ctx, 0, &g), 0u);
  EXPECT_EQ(g.qwStoreId, static_cast<uint64_t>(id2));
  g.pszSubject[0] = ' ';  // the caller may blank the subject in place
  EXPECT_EQ(SGW_delete_files(&ctx, &g, 2, ""), 0u);
  // The outcome is recorded once: a second one finds nothing in the queue.
  EXPECT_EQ(SGW_delete_files(&ctx, &g, 0, ""), kStoreNotFound);
  SGW_free_files(&g);

  SGW_FILES none{};
  // 1 means the queue is empty, not an error.
  EXPECT_EQ(SGW_get_files(&ctx, 0, &none), 1u);
  EXPECT_EQ(SGW_free_get_files(&ctx), 0u);

  std::vector<EntrySummary> outbox, sent;
  ASSERT_TRUE(db->List(StoreTable::kOutbox, &outbox));
  ASSERT_TRUE(db->List(StoreTable::kSent, &sent));
  EXPECT_TRUE(outbox.empty());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].state, "sent");
  // Outcome 0 is listed as sent and outcome 2 as engine failure, in the order the outcomes came.
  EXPECT_EQ(sent[1].state, "engine failure");

  // The delivery ticket of the first message comes back.
  EXPECT_EQ(SGW_ticket_hash("ABC123"), 0u);
  // SGW_ticket_hash gives 0 for the recorded hash and nonzero for an unknown one.
  EXPECT_NE(SGW_ticket_hash("FFFF"), 0u);
  EXPECT_NE(SGW_ticket_hash(""), 0u);  // the second message has no hash
  OutgoingMessage loaded;
  SentState state;
  // LoadOutgoing reads the sent entry back with its state: sent, the hash, and a nonzero ticket
  // time.
  ASSERT_TRUE(db->LoadOutgoing(id1, &loaded, &state));
  EXPECT_TRUE(state.sent);
  EXPECT_EQ(state.hash, "ABC123");
  EXPECT_NE(state.ticket_at, 0);
  EXPECT_EQ(SGW_deinit_get_files(&ctx), 0u);
}

// A message given back without an outcome waits again, with the name of
// the queue file its holder noted.
TEST_F(OutboxTest, MessageWithoutOutcomeWaitsAgain) {
  auto db = OpenDb();
  int64_t id = Enqueue(db.get(), Sample("retry"));
  SGW_CONTEXT ctx{};
  ASSERT_EQ(SGW_init_get_files(&ctx), 0u);
  SGW_FILES f{};
  ASSERT_EQ(SGW_get_files(&ctx, 0, &f), 0u);
  SGW_FILES other{};
  EXPECT_EQ(SGW_get_files(&ctx, 0, &other), 1u) << "a taken message is not handed out twice";
  const char* file = nullptr;
  const char* hash = nullptr;
  // Before any note, the lookup gives kStoreNotFound.
  EXPECT_EQ(SGW_get_noted_output(&f, &file, &hash), kStoreNotFound);
  ASSERT_EQ(SGW_note_output(&ctx, &f, "first.eml", "AB12"), 0u);
  ASSERT_EQ(SGW_note_output(&ctx, &f, "second.eml", "CD34"), 0u);  // the last note holds
  // An empty file name is refused, and the second note stays in place.
  EXPECT_EQ(SGW_note_output(&ctx, &f, "", "CD34"), kStoreRefused);
  SGW_free_files(&f);
  // Freeing the record gives the message back, so a NoteOutput made directly on the database now
  // finds no holder.
  EXPECT_EQ(db->NoteOutput(id, 1, "x.eml", ""), kStoreNotFound) << "only the holder notes";

  // The next hand-out learns the note; the outcome drops it.
  ASSERT_EQ(SGW_get_files(&ctx, 0, &f), 0u);
  EXPECT_EQ(f.qwStoreId, static_cast<uint64_t>(id));
  ASSERT_EQ(SGW_get_noted_output(&f, &file, &hash), 0u);
  EXPECT_STREQ(file, "second.eml");
  EXPECT_STREQ(hash, "CD34");
  ASSERT_EQ(SGW_delete_files(&ctx, &f, 0, "CD34"), 0u);
  std::string noted_file, noted_hash;
  // After the outcome the note is gone from the database.
  EXPECT_FALSE(db->LoadNote(id, &noted_file, &noted_hash));
  SGW_free_files(&f);
  SGW_deinit_get_files(&ctx);
}

// Before SGW_init_get_files, calls give kStoreError or another nonzero code. After it, a
// pStoreBlock the store never handed out is refused by both delete and free.
TEST_F(OutboxTest, RefusesCallsWithoutContextOrRecord) {
  SGW_CONTEXT ctx{};
  SGW_FILES f{};
  EXPECT_EQ(SGW_get_files(&ctx, 0, &f), kStoreError);
  EXPECT_NE(SGW_store_bd_init(&ctx, 0), 0u);
  ASSERT_EQ(SGW_init_get_files(&ctx), 0u);
  int bogus = 0;
  f.pStoreBlock = &bogus;  // never handed out: refused, not followed
  EXPECT_EQ(SGW_delete_files(&ctx, &f, 0, "AA"), kStoreRefused);
  EXPECT_EQ(SGW_free_files(&f), kStoreRefused);
  SGW_deinit_get_files(&ctx);
}

// The other process of a test below: it runs this binary with its own
// store connection, on the same state folder.
constexpr const char* kChildVariable = "STZ_OUTBOX_CHILD";

class OutboxChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "run by OutboxTest only";
    // The child opens its own session under the same application name. TearDown closes it only
    // where SetUp opened it.
    QN_Initialize("stelvin-gw", 0x30001);
  }
  void TearDown() override {
    if (std::getenv(kChildVariable)) QN_Uninitialize();
  }
};

// Takes one message and kills its own process, so the message stays marked as taken by a process
// that no longer exists.
TEST_F(OutboxChildTest, TakeAndDie) {
  SGW_CONTEXT ctx{};
  SGW_FILES f{};
  ASSERT_EQ(SGW_init_get_files(&ctx), 0u);
  ASSERT_EQ(SGW_get_files(&ctx, 0, &f), 0u);
  testing::KillSelf();  // ends while holding the message
}

// Sends what it takes, telling each message's id to sent().
int Drain(const std::function<void(uint64_t)>& sent) {
  // Returns 1 if the context cannot be opened, 2 on a get error, 3 if the outcome cannot be
  // stored, and 0 once the queue is empty. Each message gets outcome 0 with hash H plus its id.
  // sent is called only after the outcome is stored, so an id is reported only for a message this
  // process really sent.
  SGW_CONTEXT ctx{};
  if (SGW_init_get_files(&ctx) != 0) return 1;
  for (;;) {
    SGW_FILES f{};
    uint32_t r = SGW_get_files(&ctx, 0, &f);
    if (r == 1) break;
    if (r != 0) return 2;
    std::string hash = "H" + std::to_string(f.qwStoreId);
    if (SGW_delete_files(&ctx, &f, 0, hash.c_str()) != 0) return 3;
    sent(f.qwStoreId);
    SGW_free_files(&f);
  }
  SGW_deinit_get_files(&ctx);
  return 0;
}

// Writes the ids it sends into the file its variable names.
TEST_F(OutboxChildTest, Drain) {
  // The parent waits for this mark before draining, so both processes compete for the same
  // messages. The variable also names the file the ids are appended to.
  testing::MarkRunning(kChildVariable);
  std::ofstream ids(std::getenv(kChildVariable), std::ios::app);
  EXPECT_EQ(Drain([&](uint64_t id) { ids << id << "\n" << std::flush; }), 0);
}

// The child ended while holding the message, so the next get here must hand it out again.
TEST_F(OutboxTest, MessageTakenByEndedProcessComesBack) {
  auto db = OpenDb();
  int64_t id = Enqueue(db.get(), Sample("orphan"));
  ASSERT_TRUE(testing::RunSelfAsChild("OutboxChildTest.TakeAndDie", kChildVariable, "1").killed);
  SGW_CONTEXT ctx{};
  ASSERT_EQ(SGW_init_get_files(&ctx), 0u);
  SGW_FILES f{};
  ASSERT_EQ(SGW_get_files(&ctx, 0, &f), 0u);
  EXPECT_EQ(f.qwStoreId, static_cast<uint64_t>(id));
  SGW_free_files(&f);
  SGW_deinit_get_files(&ctx);
}

// The holder is this process and still alive, so only the age of the take can free the message.
// Moving taken_at back 25200 seconds, seven hours, makes other's next get hand it out.
TEST_F(OutboxTest, MessageHeldForHoursComesBackThoughItsHolderRuns) {
  auto db = OpenDb();
  int64_t id = Enqueue(db.get(), Sample("stuck"));
  SGW_CONTEXT holder{}, other{};
  ASSERT_EQ(SGW_init_get_files(&holder), 0u);
  ASSERT_EQ(SGW_init_get_files(&other), 0u);
  SGW_FILES held{}, f{};
  ASSERT_EQ(SGW_get_files(&holder, 0, &held), 0u);
  EXPECT_EQ(SGW_get_files(&other, 0, &f), 1u);
  // Taken seven hours ago by a process id that is alive (reused after a crash).
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(StoreDatabasePath().c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "UPDATE outbox SET taken_at = taken_at - 25200", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
  ASSERT_EQ(SGW_get_files(&other, 0, &f), 0u);
  EXPECT_EQ(f.qwStoreId, static_cast<uint64_t>(id));
  SGW_free_files(&f);
  SGW_free_files(&held);
  SGW_deinit_get_files(&other);
  SGW_deinit_get_files(&holder);
}

// Both processes drain 40 messages at once. Across the two id lists every id must appear exactly
// once, and the sent table must hold 40 entries.
TEST_F(OutboxTest, TwoProcessesShareOneQueueWithoutDoubleSending) {
  constexpr int kMessages = 40;
  auto db = OpenDb();
  for (int i = 0; i < kMessages; ++i) Enqueue(db.get(), Sample("m" + std::to_string(i)));

  const std::string theirs = temp_.path() + "-child-ids";  // beside the state folder
  testing::SelfChild child("OutboxChildTest.Drain", kChildVariable, theirs);
  ASSERT_TRUE(testing::WaitUntilRunning(theirs));
  std::multiset<uint64_t> taken;
  EXPECT_EQ(Drain([&](uint64_t id) { taken.insert(id); }), 0);
  EXPECT_TRUE(child.Wait().Exited(0));
  std::ifstream in(theirs);
  for (uint64_t id; in >> id;) taken.insert(id);
  in.close();
  std::filesystem::remove(theirs);

  EXPECT_EQ(taken.size(), static_cast<size_t>(kMessages));
  for (uint64_t t : taken) EXPECT_EQ(taken.count(t), 1u) << "message " << t << " sent twice";
  std::vector<EntrySummary> sent;
  ASSERT_TRUE(db->List(StoreTable::kSent, &sent));
  EXPECT_EQ(sent.size(), static_cast<size_t>(kMessages));
}

// The database defaults to store.db in the state folder, and StoreDatabase overrides that. After a
// full reset, a profile name gives store-branch_2.db, with the space turned into an underscore.
TEST_F(OutboxTest, DatabaseFileFollowsConfigurationAndProfile) {
  EXPECT_EQ(StoreDatabasePath(), stz::platform::JoinPath(home_, "store.db"));
  SetString("StoreDatabase", home_ + "/elsewhere.db");
  EXPECT_EQ(StoreDatabasePath(), home_ + "/elsewhere.db");
  QN_Uninitialize();
  qncom::ResetForTesting();
  QN_InitializeWithProfileMT("stelvin-gw", "branch 2", 0x30001);
  EXPECT_EQ(StoreDatabasePath(), stz::platform::JoinPath(home_, "store-branch_2.db"));
}

// The store holds every message: none of its files may be readable by
// others, whatever umask the gateway was started with.
TEST_F(OutboxTest, DatabaseFilesAreOwnerOnlyWhateverTheUmask) {
#ifdef _WIN32
  GTEST_SKIP() << "umask and permission bits are POSIX; Windows gives files the ACL of their folder";
#else
  // With umask 0, new files would be open to all unless the store sets their mode itself. The old
  // mask is put back at the end.
  const mode_t old_umask = umask(0);
  for (const std::string& path : {home_ + "/store.db", home_ + "/elsewhere/gateway.db"}) {
    SCOPED_TRACE(path);
    // The second path lies in a folder made here and is chosen through StoreDatabase.
    if (path != StoreDatabasePath()) {
      std::filesystem::create_directory(home_ + "/elsewhere");
      SetString("StoreDatabase", path);
    }
    auto db = OpenDb();
    ASSERT_TRUE(db);
    Enqueue(db.get(), Sample("private"));  // the write-ahead log and its index come into being
    for (const char* suffix : {"", "-wal", "-shm"}) {
      // The -wal and -shm files are SQLite's write-ahead log and shared-memory index, and each
      // must be owner-only as well.
      ASSERT_TRUE(std::filesystem::exists(path + suffix)) << suffix;
      EXPECT_EQ(std::filesystem::status(path + suffix).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
          << suffix;
    }
  }
  umask(old_umask);
#endif
}

TEST_F(OutboxTest, ScriptedStoreFailsOneOperationAndPassesTheRest) {
  auto db = OpenDb();
  Enqueue(db.get(), Sample("scripted"));
  ScriptedStore scripted(GatewayStore::Current());
  GatewayStore::SetForTesting(&scripted);
  // The scripted store wraps the current one and is set so that only the first get returns
  // kStoreError. The second get reaches the real store, and both calls are counted.
  scripted.Fail(StoreOp::kGetFiles, kStoreError, 1, /*pass=*/0);
  SGW_CONTEXT ctx{};
  ASSERT_EQ(SGW_init_get_files(&ctx), 0u);
  SGW_FILES f{};
  EXPECT_EQ(SGW_get_files(&ctx, 0, &f), kStoreError);
  EXPECT_EQ(SGW_get_files(&ctx, 0, &f), 0u);  // the next call reaches the real store
  EXPECT_EQ(scripted.Calls(StoreOp::kGetFiles), 2);
  SGW_free_files(&f);
  SGW_deinit_get_files(&ctx);
  // Puts the real store back before the wrapper goes out of scope at the end of this test.
  GatewayStore::SetForTesting(nullptr);
}

}  // namespace
}  // namespace stz::store
