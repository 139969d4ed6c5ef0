/*
 * Drives the received-message store through its C entry points and reads the results back through
 * StoreDatabase. In database mode each message is framed by SGW_store_bd_init, a run of
 * SGW_store_bd_add records and SGW_store_bd_flush, which commits the whole message or none of it.
 * The tests also cover refused records, delivery keys that make a second delivery of the same key
 * fail, the begin and done marks of file mode, the upgrade of an older schema, and life signals.
 */
#include <sqlite3.h>

#include <cstring>

#include "platform/store/store_api.h"
#include "tests/platform/store/store_test_home.h"

namespace stz::store {
namespace {

// Every test gets a store context that SetUp opens after the base fixture has written its
// configuration, and that TearDown closes before that configuration is torn down.
class ReceivedTest : public StoreTestHome {
 protected:
  void SetUp() override {
    StoreTestHome::SetUp();
    ASSERT_EQ(SGW_init_get_files(&ctx_), 0u);
  }
  void TearDown() override {
    SGW_deinit_get_files(&ctx_);
    StoreTestHome::TearDown();
  }
  uint32_t Add(const GGG_RECORD& r) { return SGW_store_bd_add(&ctx_, 0, &r); }
  // The records one received message is delivered with, in delivery order.
  void AddMessage(const char* subject, const char* attachment_name) {
    GGG_RECORD r{};
    r.kind = GGG_FLAG;
    r.dwFlags = kGggSigned | kGggNotification;
    ASSERT_EQ(Add(r), 0u);
    // Each kind starts from a zeroed record, so no field set for the previous kind goes out with
    // the next. Only the second recipient reuses its record, changing just the type and the
    // address.
    r = GGG_RECORD{};
    r.kind = GGG_RECIPIENT;
    r.pszRcptType = "SMTP";
    r.pszRcptAddr = "to@stz.test";
    ASSERT_EQ(Add(r), 0u);
    r.pszRcptType = "EX";
    r.pszRcptAddr = "/o=Org/cn=cc";
    ASSERT_EQ(Add(r), 0u);
    r = GGG_RECORD{};
    r.kind = GGG_FROM;
    r.pszFromType = "SMTP";
    r.pszFromAddr = "from@peer.test";
    ASSERT_EQ(Add(r), 0u);
    r = GGG_RECORD{};
    r.kind = GGG_SUBJECT;
    r.pszSubject = subject;
    ASSERT_EQ(Add(r), 0u);
    r = GGG_RECORD{};
    r.kind = GGG_SEND_DATE;
    r.tSendDate = 0x01DB000000000001ull;
    ASSERT_EQ(Add(r), 0u);
    r = GGG_RECORD{};
    r.kind = GGG_RECEIVE_DATE;
    r.tReceiveDate = 0xF1DB000000000002ull;  // the top bit survives the signed column
    ASSERT_EQ(Add(r), 0u);
    r = GGG_RECORD{};
    r.kind = GGG_HASH;
    r.pszHash = "0A1B";
    r.cbHash = 4;
    ASSERT_EQ(Add(r), 0u);
    r = GGG_RECORD{};
    r.kind = GGG_BODY;
    // The body has a NUL inside it, so its length is taken from cbData, and the first test expects
    // all 9 bytes back.
    r.pData = "body\0text";
    r.cbData = 9;
    ASSERT_EQ(Add(r), 0u);
    r = GGG_RECORD{};
    // The attachment is binary, with a zero byte, and it is the last record of every message; the
    // failing-flush test refuses it by its name.
    r.kind = GGG_ATTACHMENT;
    r.dwFlags = kGggSigned;
    r.pszFileName = attachment_name;
    r.pData = "\xFF\x00\x01";
    r.cbData = 3;
    ASSERT_EQ(Add(r), 0u);
  }

  // Subjects of the received messages, in store order.
  std::vector<std::string> ReceivedSubjects() {
    // EXPECT_TRUE is used rather than ASSERT_TRUE, since an ASSERT cannot return from a function
    // that yields a value.
    auto db = OpenDb();
    std::vector<EntrySummary> received;
    EXPECT_TRUE(db->List(StoreTable::kReceived, &received));
    std::vector<std::string> subjects;
    for (const EntrySummary& e : received) subjects.push_back(e.subject);
    return subjects;
  }

  SGW_CONTEXT ctx_{};
};

TEST_F(ReceivedTest, OneMessageIsCommittedWithAllItsRecords) {
  EXPECT_EQ(SGW_is_bd(&ctx_), 1u);  // database mode by default
  ASSERT_EQ(SGW_store_bd_init(&ctx_, 0), 0u);
  AddMessage("\xD2\xE5\xEC\xE0", "report.pdf");
  ASSERT_EQ(SGW_store_bd_flush(&ctx_), 0u);

  auto db = OpenDb();
  ReceivedMessage m;
  ASSERT_TRUE(db->LoadReceived(1, &m));
  EXPECT_EQ(m.flags, kGggSigned | kGggNotification);
  EXPECT_EQ(m.from.addr, "from@peer.test");
  EXPECT_EQ(m.subject, std::string("\xD2\xE5\xEC\xE0"));
  EXPECT_EQ(m.body, std::string("body\0text", 9));
  EXPECT_EQ(m.hash, "0A1B");
  EXPECT_EQ(m.send_date, 0x01DB000000000001ull);
  EXPECT_EQ(m.receive_date, 0xF1DB000000000002ull);
  // Recipients come back in the order they were added, and the attachment keeps its own flags
  // apart from the message's flags.
  ASSERT_EQ(m.recipients.size(), 2u);
  EXPECT_EQ(m.recipients[0].addr, "to@stz.test");
  EXPECT_EQ(m.recipients[1].type, "EX");
  ASSERT_EQ(m.attachments.size(), 1u);
  EXPECT_EQ(m.attachments[0].name, "report.pdf");
  EXPECT_EQ(m.attachments[0].content, std::string("\xFF\x00\x01", 3));
  EXPECT_EQ(m.attachments[0].flags, kGggSigned);
}

TEST_F(ReceivedTest, FailedFlushKeepsEarlierMessagesAndLeavesNoHalfMessage) {
  ASSERT_EQ(SGW_store_bd_init(&ctx_, 0), 0u);
  AddMessage("kept", "a.txt");
  ASSERT_EQ(SGW_store_bd_flush(&ctx_), 0u);

  // The database refuses one attachment part-way through the next message.
  sqlite3* raw = nullptr;
  // A second, raw connection installs a trigger that refuses only an attachment named boom, with
  // the name compared as text.
  ASSERT_EQ(sqlite3_open(StoreDatabasePath().c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw,
                         "CREATE TRIGGER refuse BEFORE INSERT ON received_attachment "
                         "WHEN CAST(NEW.name AS TEXT) = 'boom' BEGIN SELECT RAISE(ABORT, 'disk says no'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(SGW_store_bd_init(&ctx_, 0), 0u);
  AddMessage("lost", "boom");
  EXPECT_NE(SGW_store_bd_flush(&ctx_), 0u);
  // The failed message is gone with its records: a flush without init is refused.
  EXPECT_NE(SGW_store_bd_flush(&ctx_), 0u);
  sqlite3_exec(raw, "DROP TRIGGER refuse", nullptr, nullptr, nullptr);
  sqlite3_close(raw);

  // Only the message flushed before the trigger is listed, and nothing exists under the next id,
  // so no row of the refused message was kept.
  auto db = OpenDb();
  std::vector<EntrySummary> received;
  ASSERT_TRUE(db->List(StoreTable::kReceived, &received));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].subject, "kept");
  ReceivedMessage half;
  EXPECT_FALSE(db->LoadReceived(received[0].id + 1, &half));
}

TEST_F(ReceivedTest, RefusesRecordsOutsideAMessageAndBadRecords) {
  GGG_RECORD r{};
  r.kind = GGG_FLAG;
  EXPECT_NE(Add(r), 0u) << "no SGW_store_bd_init yet";
  ASSERT_EQ(SGW_store_bd_init(&ctx_, 0), 0u);
  // Each case must be refused inside an open message: an unknown kind, a body length of 5 with no
  // data, and a hash length of 4096 for a one-character string.
  struct Case {
    const char* what;
    GGG_RECORD record;
  } cases[] = {
      {"unknown kind", [] { GGG_RECORD x{}; x.kind = 42; return x; }()},
      {"body length without data", [] { GGG_RECORD x{}; x.kind = GGG_BODY; x.cbData = 5; return x; }()},
      {"hash too long", [] { GGG_RECORD x{}; x.kind = GGG_HASH; x.pszHash = "A"; x.cbHash = 4096; return x; }()},
  };
  for (const Case& c : cases) EXPECT_NE(Add(c.record), 0u) << c.what;
  EXPECT_NE(SGW_store_bd_add(&ctx_, 0, nullptr), 0u);
}

// The delivery key is committed with its message, and a second message of
// the same key is refused whole.
TEST_F(ReceivedTest, DeliveryKeyIsRememberedWithItsMessageOnce) {
  // Delivers one message followed by a delivery key record, then returns the flush status. The key
  // travels in the hash fields, with its length in cbHash.
  auto deliver = [&](const char* subject, const char* key) {
    EXPECT_EQ(SGW_store_bd_init(&ctx_, 0), 0u);
    AddMessage(subject, "a.txt");
    GGG_RECORD r{};
    r.kind = GGG_DELIVERY_KEY;
    r.pszHash = key;
    r.cbHash = static_cast<uint32_t>(std::strlen(key));
    EXPECT_EQ(Add(r), 0u);
    return SGW_store_bd_flush(&ctx_);
  };
  EXPECT_EQ(SGW_is_delivered(&ctx_, "ABC123"), kStoreNotFound);
  ASSERT_EQ(deliver("first", "ABC123"), 0u);
  EXPECT_EQ(SGW_is_delivered(&ctx_, "ABC123"), 0u);
  EXPECT_EQ(SGW_is_delivered(&ctx_, "abc123"), kStoreNotFound) << "keys are compared as they are";
  // A second message with the same key fails as a whole: the flush reports kStoreAlreadyDelivered
  // and only the first subject is listed.
  EXPECT_EQ(deliver("again", "ABC123"), kStoreAlreadyDelivered);
  EXPECT_EQ(ReceivedSubjects(), std::vector<std::string>{"first"});
}

TEST_F(ReceivedTest, DeliveryKeysAreWordCharactersOnly) {
  ASSERT_EQ(SGW_store_bd_init(&ctx_, 0), 0u);
  // A 128-character key is refused, while 127 characters pass and are merely not found, so the
  // limit lies between those lengths. The empty key and keys holding a slash, a space or a dot are
  // refused by all three calls.
  const std::string long_key(128, 'A');
  for (const char* key : {"", "../x", "A B", "A.B", long_key.c_str()}) {
    GGG_RECORD r{};
    r.kind = GGG_DELIVERY_KEY;
    r.pszHash = key;
    r.cbHash = static_cast<uint32_t>(std::strlen(key));
    EXPECT_NE(Add(r), 0u) << key;
    EXPECT_EQ(SGW_is_delivered(&ctx_, key), kStoreRefused) << key;
    EXPECT_EQ(SGW_store_file_done(key), kStoreRefused) << key;
  }
  EXPECT_EQ(SGW_is_delivered(&ctx_, std::string(127, 'A').c_str()), kStoreNotFound);
}

// File mode has no transaction: the files of a key lie between a pending
// mark and the mark that says all are in. A begin after a cut-short run
// removes what that run left, and only that; the key is known in either
// mode once done.
TEST_F(ReceivedTest, FileModeFilesOfAKeyAreFinishedOnce) {
  SetString("StoreFolder", home_ + "/files/");
  namespace fs = std::filesystem;
  const std::string folder = home_ + "/files/";
  auto store = [](const char* name, const char* key) {
    SGW_FILE_EXT f{};
    f.pszFileName = name;
    f.pContent = "x";
    f.cbContent = 1;
    f.pszDeliveryKey = key;
    return SGW_store_file_ext(&f);
  };
  ASSERT_EQ(SGW_store_file_begin("F00D"), 0u);
  ASSERT_EQ(store("a.txt", "F00D"), 0u);
  ASSERT_EQ(store("b.txt", "F00D"), 0u);
  // other.txt has no key and c.txt has a longer key that starts with F00D. Both survive the
  // cleanup of F00D, so keys match whole, not by prefix.
  ASSERT_EQ(store("other.txt", nullptr), 0u);
  ASSERT_EQ(store("c.txt", "F00DF00D"), 0u);
  EXPECT_EQ(store("d.txt", "../x"), kStoreRefused);
  EXPECT_EQ(SGW_is_delivered(&ctx_, "F00D"), kStoreNotFound) << "begun, not done";

  // The run was cut short: the next begin clears its files.
  ASSERT_EQ(SGW_store_file_begin("F00D"), 0u);
  for (const char* gone : {"a.txt", "a.txt.meta", "b.txt", "b.txt.meta"}) EXPECT_FALSE(fs::exists(folder + gone)) << gone;
  for (const char* kept : {"other.txt", "c.txt"}) EXPECT_TRUE(fs::exists(folder + kept)) << kept;
  // a.txt is stored again under its plain name with no a (1).txt beside it, which shows the
  // earlier file was really removed.
  ASSERT_EQ(store("a.txt", "F00D"), 0u);
  EXPECT_EQ(SGW_store_file_done("F00D"), 0u);
  EXPECT_TRUE(fs::exists(folder + "a.txt"));
  EXPECT_FALSE(fs::exists(folder + "a (1).txt"));
  EXPECT_FALSE(fs::exists(folder + ".delivered/F00D.pending"));

  // Once done, begin and done for F00D both report it as already delivered, and the database-mode
  // query finds it.
  EXPECT_EQ(SGW_store_file_begin("F00D"), kStoreAlreadyDelivered);
  EXPECT_EQ(SGW_store_file_done("F00D"), kStoreAlreadyDelivered);
  EXPECT_EQ(SGW_is_delivered(&ctx_, "F00D"), 0u);
  EXPECT_EQ(SGW_is_delivered(&ctx_, "BEEF"), kStoreNotFound);
}

// A database of the first schema (no table of delivery keys) is brought up
// to date on open, its messages kept.
TEST_F(ReceivedTest, DatabaseOfTheFirstSchemaIsUpgradedInPlace) {
  ASSERT_EQ(SGW_store_bd_init(&ctx_, 0), 0u);
  AddMessage("old", "a.txt");
  ASSERT_EQ(SGW_store_bd_flush(&ctx_), 0u);
  SGW_deinit_get_files(&ctx_);
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(StoreDatabasePath().c_str(), &raw), SQLITE_OK);
  // These two statements make the file look like the first schema. Reopening must add the table
  // back, so the query reports not found rather than an error, and the old message must stay.
  ASSERT_EQ(sqlite3_exec(raw, "DROP TABLE delivered; PRAGMA user_version = 1;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);

  ASSERT_EQ(SGW_init_get_files(&ctx_), 0u);
  EXPECT_EQ(SGW_is_delivered(&ctx_, "ABC"), kStoreNotFound);
  EXPECT_EQ(ReceivedSubjects(), std::vector<std::string>{"old"});
}

TEST_F(ReceivedTest, LifeSignalsRecordTheirTime) {
  // No message needs to be open; each signal must leave a time above zero under its own name.
  EXPECT_EQ(SGW_output_life_signal(&ctx_), 0u);
  EXPECT_EQ(SGW_input_life_signal(&ctx_), 0u);
  auto db = OpenDb();
  EXPECT_GT(db->LastLifeSignal("output"), 0);
  EXPECT_GT(db->LastLifeSignal("input"), 0);
}

}  // namespace
}  // namespace stz::store
