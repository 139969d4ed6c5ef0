/*
 * Tests DeliverMessage and the helpers around it: how FillMainPmstrucFields fills the record
 * fields, the order of records in database mode, storing attachment by attachment in file mode,
 * which store failures are retried and how long each wait is, and how a known delivery key stops a
 * second delivery. Most cases use the fixture's scripted store, which records calls and fails them
 * on request. The rest use the real SQLite store and check what it leaves in the state folder.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "incoming/delivery.h"
#include "platform/store/store_database.h"
#include "platform/store/store_settings.h"
#include "tests/incoming/incoming_fixture.h"
#include "zudovi/frame.h"

namespace stz::incoming {
namespace {

using message::GwMessage;
using store::StoreOp;

// The status the scripted store is told to return for a refused record, cast to int32_t so it
// compares directly with DeliverMessage's result, which passes it through.
constexpr int32_t kRefused = static_cast<int32_t>(0xE0030001);

// Sample and Prepare build one message whose record counts and indexes the tests below depend on.
class DeliveryTest : public IncomingTest {
 protected:
  // From an Exchange mailbox to two To, one Cc and one Bcc; a KOI8-R
  // subject; attachments A, an empty B and the engine's signature file,
  // and an embedded message carrying C.
  GwMessage Sample() {
    GwMessage m;
    // An encapsulated Exchange address; the record gets type EX with the plain DN as address.
    m.sender = {Encapsulated("/o=Org/cn=Boss"), "Boss", "windows-1251"};
    m.to = {{"a@stz.test", "", ""}, {Encapsulated("/o=Org/cn=Two"), "", ""}};
    m.cc = {{"c@stz.test", "", ""}};
    m.bcc = {{"b@stz.test", "", ""}};
    m.subject = {"\xF4\xC1\xCA\xCE\xC1", "koi8-r"};  // Тайна
    m.memo = {"body", "windows-1251"};
    // A and C (from the embedded message) become attachment records. B is empty and only listed,
    // and slnsign.sts is neither stored nor listed, so the names read "A;B;C".
    m.attachments = {Attachment("A", "aa"), Attachment("B", ""), Attachment("slnsign.sts", "sig")};
    GwMessage inner;
    inner.attachments = {Attachment("C", "cc")};
    m.embedded.push_back(inner);
    return m;
  }
  void Prepare(GwMessage* m) {
    // These marks become the flag record kGggEncrypted | kGggSigned | kGggNotification. The
    // delivery key equals the hash so both records can be checked as "ABC".
    pm_->bFlags = kInEncrypted | kInSigned;
    pm_->dwMarks = kMarkNotification;
    pm_->tSendDate = 11;
    pm_->tReceiveDate = 22;
    CopyText(pm_->szHash, "ABC");
    CopyText(pm_->szDeliveryKey, "ABC");
    FillMainPmstrucFields(pm_.get(), m);
  }
  // A null list reads "(none)", so a failed comparison prints something readable.
  std::string AttNames() const { return pm_->pszAttNames ? pm_->pszAttNames : "(none)"; }
};

TEST_F(DeliveryTest, RecordFieldsComeFromTheSenderInNativeFormAndTheConvertedSubject) {
  GwMessage m = Sample();
  FillMainPmstrucFields(pm_.get(), &m);
  EXPECT_STREQ(pm_->szFromName, "Boss");
  EXPECT_STREQ(pm_->szFromType, "EX");
  EXPECT_STREQ(pm_->szFromAddr, "/o=Org/cn=Boss");
  // The subject is converted, not copied: the expected bytes differ from the KOI8-R input.
  EXPECT_STREQ(pm_->szSubject, "\xD2\xE0\xE9\xED\xE0");

  // A plain address with no charset gives type SMTP; the 300-character name is cut to 255
  // characters and the 2000-character subject to 1023.
  m.sender = {"x@peer.test", std::string(300, 'n'), ""};
  m.subject = {std::string(2000, 's'), "windows-1251"};
  FillMainPmstrucFields(pm_.get(), &m);
  EXPECT_STREQ(pm_->szFromType, "SMTP");
  EXPECT_STREQ(pm_->szFromAddr, "x@peer.test");
  EXPECT_EQ(std::strlen(pm_->szFromName), 255u);
  EXPECT_EQ(std::strlen(pm_->szSubject), 1023u);
}

TEST_F(DeliveryTest, DatabaseModeWritesTheRecordsInOrderAndCommitsOnce) {
  UseScriptedStore(true);
  GwMessage m = Sample();
  Prepare(&m);
  ASSERT_EQ(DeliverMessage(pm_.get(), &m), 0);

  // 14 records in fixed order: flag, four recipients (two To, Cc, Bcc), sender, subject, both
  // dates, hash, body, A, C, and the delivery key last. The Case table below refers to these
  // zero-based positions.
  const std::vector<uint32_t> kinds = {GGG_FLAG, GGG_RECIPIENT, GGG_RECIPIENT, GGG_RECIPIENT, GGG_RECIPIENT,
                                       GGG_FROM, GGG_SUBJECT, GGG_SEND_DATE, GGG_RECEIVE_DATE, GGG_HASH,
                                       GGG_BODY, GGG_ATTACHMENT, GGG_ATTACHMENT, GGG_DELIVERY_KEY};
  ASSERT_EQ(store_->Kinds(), kinds);
  const auto& r = store_->records;
  EXPECT_EQ(r[0].flags, kGggEncrypted | kGggSigned | kGggNotification);
  EXPECT_EQ(r[1].addr, "a@stz.test");
  EXPECT_EQ(r[2].type + ":" + r[2].addr, "EX:/o=Org/cn=Two");
  EXPECT_EQ(r[3].addr, "c@stz.test");
  EXPECT_EQ(r[4].addr, "b@stz.test");
  EXPECT_EQ(r[5].type + ":" + r[5].addr, "EX:/o=Org/cn=Boss");
  EXPECT_EQ(r[6].text, "\xD2\xE0\xE9\xED\xE0");
  EXPECT_EQ(r[7].date, 11u);
  EXPECT_EQ(r[8].date, 22u);
  EXPECT_EQ(r[9].text, "ABC");
  EXPECT_EQ(r[10].data, "body");
  EXPECT_EQ(r[11].name + "=" + r[11].data, "A=aa");
  EXPECT_EQ(r[12].name + "=" + r[12].data, "C=cc");
  EXPECT_EQ(r[13].text, "ABC");
  EXPECT_EQ(store_->Calls(StoreOp::kStoreBdFlush), 1);
  EXPECT_EQ(AttNames(), "A;B;C");
}

// With dwContentType 16 each stored attachment's flags also carry kGggProtectedContent. Recipients
// from To, Cc and Bcc are flattened as TYPE:address, no database is opened, and the key is marked
// once at the end.
TEST_F(DeliveryTest, FileModeStoresEachAttachmentWithTheTopLevelRecipientsAndMarksTheKey) {
  UseScriptedStore(false);
  GwMessage m = Sample();
  Prepare(&m);
  pm_->dwContentType = 16;
  ASSERT_EQ(DeliverMessage(pm_.get(), &m), 0);

  const auto& r = store_->records;
  ASSERT_EQ(r.size(), 2u);
  const std::vector<std::string> rcpts = {"SMTP:a@stz.test", "EX:/o=Org/cn=Two", "SMTP:c@stz.test",
                                          "SMTP:b@stz.test"};
  for (const Stored& s : r) {
    EXPECT_EQ(s.flags, kGggEncrypted | kGggSigned | kGggNotification | kGggProtectedContent) << s.name;
    EXPECT_EQ(s.type + ":" + s.addr, "EX:/o=Org/cn=Boss") << s.name;
    EXPECT_EQ(s.recipients, rcpts) << s.name;
  }
  EXPECT_EQ(r[0].name, "A");
  EXPECT_EQ(r[1].name, "C");
  EXPECT_EQ(AttNames(), "A;B;C");
  EXPECT_EQ(store_->Calls(StoreOp::kStoreFileDone), 1);
  EXPECT_EQ(store_->Calls(StoreOp::kStoreBdInit), 0);
}

// An empty message stores nothing, leaves the name list null and still reports success.
TEST_F(DeliveryTest, FileModeWithoutAttachmentsStoresNothingAndSucceeds) {
  UseScriptedStore(false);
  GwMessage m;
  FillMainPmstrucFields(pm_.get(), &m);
  EXPECT_EQ(DeliverMessage(pm_.get(), &m), 0);
  EXPECT_TRUE(store_->records.empty());
  EXPECT_EQ(pm_->pszAttNames, nullptr);
}

// Only opening and committing are tried again; a refused record is final
// and nothing of the message is committed.
TEST_F(DeliveryTest, StoreFailuresAreRetriedOnlyWhenTheyCanPass) {
  // times is how many calls fail (-1: every one) and pass is how many matching calls succeed
  // first. For kStoreBdAdd, pass 2 fails record 2 (a recipient) and pass 10 fails the body. Each
  // retry waits 30000 ms: two failed opens give three inits and 60000 ms, and a failed commit
  // reopens, giving two inits and two flushes.
  struct Case {
    const char* what;
    StoreOp op;
    uint32_t status;
    int times, pass;
    int32_t expected;
    int inits, flushes;
    uint64_t slept_ms;
  } cases[] = {
      {"open fails twice", StoreOp::kStoreBdInit, 0xFFFFFFFF, 2, 0, 0, 3, 1, 60000},
      {"commit fails once", StoreOp::kStoreBdFlush, 0xFFFFFFFF, 1, 0, 0, 2, 2, 30000},
      {"commit never passes", StoreOp::kStoreBdFlush, 0xFFFFFFFF, -1, 0, kStatusStoreBusy, kStoreAttempts,
       kStoreAttempts, (kStoreAttempts - 1) * 30000ull},
      {"flag record refused", StoreOp::kStoreBdAdd, 0xE0030001, 1, 0, kRefused, 1, 0, 0},
      {"a recipient refused", StoreOp::kStoreBdAdd, 0xE0030001, 1, 2, kRefused, 1, 0, 0},
      {"body refused", StoreOp::kStoreBdAdd, 0xE0030001, 1, 10, kRefused, 1, 0, 0},
      {"attachment refused", StoreOp::kStoreBdAdd, 0xE0030001, 1, 11, kRefused, 1, 0, 0},
      {"key refused", StoreOp::kStoreBdAdd, 0xE0030001, 1, 13, kRefused, 1, 0, 0},
      {"delivered meanwhile", StoreOp::kStoreBdFlush, store::kStoreAlreadyDelivered, 1, 0, kDeliveredBefore, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseScriptedStore(true);
    store_->Fail(c.op, c.status, c.times, c.pass);
    // Reset per case, since the env's counters build up across the loop.
    env_.slept_ms = 0;
    // Cleared so the names check below cannot pass on a list left by the previous case.
    ResetAttNames(pm_.get());
    GwMessage m = Sample();
    Prepare(&m);
    EXPECT_EQ(DeliverMessage(pm_.get(), &m), c.expected);
    EXPECT_EQ(store_->Calls(StoreOp::kStoreBdInit), c.inits);
    EXPECT_EQ(store_->Calls(StoreOp::kStoreBdFlush), c.flushes);
    EXPECT_EQ(env_.slept_ms, c.slept_ms);
    if (c.expected == 0) {
      EXPECT_EQ(AttNames(), "A;B;C") << "names listed once, whatever the attempts";
    }
  }
}

// The expectations show the wait is taken in short sleeps: after three of them the stop ends the
// delivery with no second commit.
TEST_F(DeliveryTest, StopDuringTheWaitLeavesAtOnceWithItsOwnStatus) {
  UseScriptedStore(true);
  store_->Fail(StoreOp::kStoreBdFlush, 0xFFFFFFFF, -1);
  env_.stop_after = 3;
  GwMessage m = Sample();
  Prepare(&m);
  EXPECT_EQ(DeliverMessage(pm_.get(), &m), kStatusStopped);
  EXPECT_EQ(store_->Calls(StoreOp::kStoreBdFlush), 1);
  EXPECT_EQ(env_.sleeps, 3);
}

TEST_F(DeliveryTest, AKeyTheStoreKnowsIsNotDeliveredAgain) {
  for (bool database_mode : {true, false}) {
    SCOPED_TRACE(database_mode ? "database" : "files");
    UseScriptedStore(database_mode);
    // Scripting IsDelivered to answer 0 once makes the key look known, so no record, open or file
    // mark follows.
    store_->Fail(StoreOp::kIsDelivered, 0, 1);
    GwMessage m = Sample();
    Prepare(&m);
    EXPECT_EQ(DeliverMessage(pm_.get(), &m), kDeliveredBefore);
    EXPECT_TRUE(store_->records.empty());
    EXPECT_EQ(store_->Calls(StoreOp::kStoreBdInit) + store_->Calls(StoreOp::kStoreFileDone), 0);
  }
}

// Through the SQLite store: the second delivery of a key finds it there.
TEST_F(DeliveryTest, TheStoreRemembersADeliveryInEitherMode) {
  for (bool database_mode : {true, false}) {
    SCOPED_TRACE(database_mode ? "database" : "files");
    UseRealStore(database_mode);
    GwMessage m = Sample();
    Prepare(&m);
    // A different key per mode, so the file-mode pass does not find the key from the database
    // pass.
    CopyText(pm_->szDeliveryKey, database_mode ? "K1" : "K2");
    ASSERT_EQ(DeliverMessage(pm_.get(), &m), 0);
    EXPECT_EQ(DeliverMessage(pm_.get(), &m), kDeliveredBefore);
    SGW_deinit_get_files(&ctx_);
  }
  real_store_open_ = false;
  std::string error;
  auto db = store::StoreDatabase::Open(store::StoreDatabasePath(), &error);
  std::vector<store::EntrySummary> received;
  ASSERT_TRUE(db && db->List(store::StoreTable::kReceived, &received));
  // Only the database-mode delivery adds a received entry, so the table holds one even though both
  // modes delivered.
  EXPECT_EQ(received.size(), 1u);
  EXPECT_EQ(db->FindDelivered("K1"), 0u);
}

// A file-mode delivery cut short before its end (here: the mark is not
// written) is done again whole, its earlier files replaced, not doubled.
TEST_F(DeliveryTest, FileModeDeliveryCutShortIsRedoneWithoutCopies) {
  UseRealStore(false);
  // Only the first mark fails. That delivery still returns 0, the second does the whole message
  // again and marks it, and the third finds the key.
  store_->Fail(StoreOp::kStoreFileDone, 0xFFFFFFFF, 1);
  GwMessage m = Sample();
  Prepare(&m);
  ASSERT_EQ(DeliverMessage(pm_.get(), &m), 0);
  ASSERT_EQ(DeliverMessage(pm_.get(), &m), 0);
  EXPECT_EQ(DeliverMessage(pm_.get(), &m), kDeliveredBefore);
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(home_ + "/files"))
    if (e.is_regular_file()) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  // Redoing replaces A and C and their .meta files rather than adding numbered copies.
  EXPECT_EQ(files, (std::vector<std::string>{"A", "A.meta", "C", "C.meta"}));
}

// Without a hash the key is the SHA-256 of the file's bytes in uppercase hex; the expected value
// is the standard SHA-256 test vector for "abc".
TEST_F(DeliveryTest, AQueueFileWithoutAHashIsKeyedByItsBytes) {
  SetFileDeliveryKey(pm_.get(), "abc", 3);
  EXPECT_STREQ(pm_->szDeliveryKey, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  EXPECT_TRUE(store::IsDeliveryKey(pm_->szDeliveryKey));
}

// Names from mail never leave the store folder; a name the store refuses
// fails the message, yet the other attachments are stored.
TEST_F(DeliveryTest, FileModeNamesFromMailStayInTheStoreFolder) {
  UseRealStore(false);
  GwMessage m;
  m.to = {{"a@stz.test", "", ""}};
  // Each name keeps only its final part, so evil.txt, passwd and win.ini land inside files/.
  // "x/.." leaves no usable name, so it is refused, which fails the message while the others are
  // still stored.
  m.attachments = {Attachment("../../evil.txt", "1"), Attachment("/etc/passwd", "2"),
                   Attachment("..\\..\\win.ini", "3"), Attachment("x/..", "4"), Attachment("ok.txt", "5")};
  FillMainPmstrucFields(pm_.get(), &m);
  EXPECT_EQ(DeliverMessage(pm_.get(), &m), kStatusFailed);
  EXPECT_EQ(pm_->lDeliveryStatus, kStatusFailed);
  namespace fs = std::filesystem;
  for (const char* name : {"evil.txt", "passwd", "win.ini", "ok.txt"})
    EXPECT_TRUE(fs::exists(home_ + "/files/" + name)) << name;
  EXPECT_FALSE(fs::exists(home_ + "/evil.txt"));
  EXPECT_FALSE(fs::exists(home_ + "/files/.delivered")) << "a failed message is not marked delivered";
  // The refused name is reported in events.log under the store call that failed.
  EXPECT_NE(Events().find("SGW_store_file_ext"), std::string::npos);
}

}  // namespace
}  // namespace stz::incoming
