#include <sqlite3.h>

#include "platform/store/store_api.h"
#include "tests/platform/store/store_test_home.h"

namespace stz::store {
namespace {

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
    r.pData = "body\0text";
    r.cbData = 9;
    ASSERT_EQ(Add(r), 0u);
    r = GGG_RECORD{};
    r.kind = GGG_ATTACHMENT;
    r.dwFlags = kGggSigned;
    r.pszFileName = attachment_name;
    r.pData = "\xFF\x00\x01";
    r.cbData = 3;
    ASSERT_EQ(Add(r), 0u);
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

TEST_F(ReceivedTest, LifeSignalsRecordTheirTime) {
  EXPECT_EQ(SGW_output_life_signal(&ctx_), 0u);
  EXPECT_EQ(SGW_input_life_signal(&ctx_), 0u);
  auto db = OpenDb();
  EXPECT_GT(db->LastLifeSignal("output"), 0);
  EXPECT_GT(db->LastLifeSignal("input"), 0);
}

}  // namespace
}  // namespace stz::store
