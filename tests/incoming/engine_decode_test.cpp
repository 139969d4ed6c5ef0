/*
 * Tests how a message is rebuilt from the secure engine's item stream, and the decode path built
 * around that rebuild. The fixture installs a scripted ItemEngine as the SecureEngine and a
 * scripted store. Each test scripts the items, failures and hash the engine hands out, then checks
 * the pmstruc fields, the rebuilt GwMessage and the calls the store recorded. RebuildMessage turns
 * items into the message, PassHashDown pulls a ticket hash from a notification text, and
 * SetAddresses fills gaps from the outer MIME envelope. Decode chains a policy check, the engine's
 * result, duplicate detection through Trash file names, and delivery. Tests that install their own
 * engine or store put the fixture's back before moving on.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

#include "incoming/delivery.h"
#include "incoming/engine_decode.h"
#include "mime/message.h"
#include "platform/engine/engine_texts.h"
#include "platform/os/codepage.h"
#include "platform/os/file_time.h"
#include "testing/item_engine.h"
#include "tests/incoming/incoming_fixture.h"
#include "zudovi/frame.h"

namespace stz::incoming {
namespace {

using engine::EngineOp;
using engine::Item;
using engine::ItemEngine;
using message::GwMessage;
using store::StoreOp;

constexpr int64_t kDate = 1700000000;  // 2023-11-14 22:13:20 UTC

class EngineDecodeTest : public IncomingTest {
 protected:
  void SetUp() override {
    IncomingTest::SetUp();
    engine::SecureEngine::SetForTesting(&engine_);
    UseScriptedStore(true);
    // Trash is set with its trailing slash and the folder is created, so Decode's duplicate search
    // has a real folder to scan; the DecodeTest duplicate cases drop files into it.
    CopyText(pm_->params.mail_trash, home_ + "/trash/");
    std::filesystem::create_directories(home_ + "/trash");
  }
  void TearDown() override {
    // The engine pointer is cleared before base teardown because engine_ is destroyed with the
    // fixture and would otherwise be left installed as a dangling pointer.
    engine::SecureEngine::SetForTesting(nullptr);
    IncomingTest::TearDown();
  }
  // Every test here keeps the default main of 1.
  int32_t Rebuild(GwMessage* m, uint32_t main = 1) { return RebuildMessage(pm_.get(), m, main); }

  ItemEngine engine_;
};

// Wraps one body in depth attached messages inside the main one, giving 2*depth+3 items; for
// example, depth 2 yields BEGIN_MAIN, ATTACH, ATTACH, BODY, END_ATTACH, END_ATTACH, END_MAIN.
std::vector<engine::StreamItem> Nested(int depth) {
  std::vector<engine::StreamItem> items{Item(MHD_BEGIN_MAIN_MESSAGE)};
  for (int i = 0; i < depth; ++i) items.push_back(Item(MHD_BEGIN_ATTACH_MESSAGE));
  items.push_back(Item(MHD_BODY, "deep"));
  for (int i = 0; i < depth; ++i) items.push_back(Item(MHD_END_ATTACH_MESSAGE));
  items.push_back(Item(MHD_END_MAIN_MESSAGE));
  return items;
}

TEST_F(EngineDecodeTest, ItemsBecomeTheMessageWithItsAttachedMessage) {
  // One stream exercises each item kind. It includes an attached message with Exchange-typed
  // addresses and a reserved item, and ends with a body placed after END_MAIN that must never be
  // fetched.
  engine_.items = {
      Item(MHD_BEGIN_MAIN_MESSAGE),
      Item(MHD_FROM, "SMTP", "Orig", "orig@peer.test"),
      Item(MHD_TO, "SMTP", "", "to@stz.test"),
      Item(MHD_SUBJECT, "\xD2\xE5\xEC\xE0"),
      Item(MHD_DATE, "", "", "", platform::UnixToFileTime(kDate)),
      Item(MHD_BODY, "text"),
      Item(MHD_HTML, "<p>html</p>"),
      Item(MHD_ATTACHMENT, "report.pdf", std::string("\x00\x01", 2)),
      Item(MHD_ATTACHMENT, "", "noname"),
      Item(MHD_BEGIN_ATTACH_MESSAGE),
      Item(MHD_FROM, "EX", "ignored", "/o=Org/cn=Inner"),
      Item(MHD_TO, "ex", "Other Name", "/o=Org/cn=Two"),
      Item(MHD_CC, "SMTP", "Cc Name", "cc@stz.test"),
      Item(MHD_BCC, "SMTP", "", "bcc@stz.test"),
      Item(MHD_TO, "X400", "", "c=ru"),
      Item(MHD_SUBJECT, "inner"),
      Item(MHD_ATTACHMENT, "inner.txt", "in"),
      Item(MHD_END_ATTACH_MESSAGE),
      Item(MHD_RESERVED_12),
      Item(MHD_END_MAIN_MESSAGE),
      Item(MHD_BODY, "after the end"),
  };
  GwMessage m;
  ASSERT_EQ(Rebuild(&m), 0);
  // The main message's From and To go into the pmstruc originator fields, not into m, as the two
  // checks below confirm.
  EXPECT_STREQ(pm_->szOrigName, "Orig");
  EXPECT_STREQ(pm_->szOrigAddr, "orig@peer.test");
  EXPECT_STREQ(pm_->szOrigType, "SMTP");
  EXPECT_TRUE(m.sender.address.empty()) << "the envelope gives the sender";
  EXPECT_TRUE(m.to.empty()) << "the envelope gives the recipients";
  EXPECT_EQ(m.subject.text, "\xD2\xE5\xEC\xE0");
  // The subject's raw bytes are kept unchanged and tagged windows-1251.
  EXPECT_EQ(m.subject.charset, "windows-1251");
  EXPECT_EQ(m.date.ToUnix(), kDate);
  EXPECT_EQ(m.date.zone, 0u);
  EXPECT_EQ(pm_->tSendDate, platform::UnixToFileTime(kDate)) << "the store's send date";
  EXPECT_EQ(m.memo.text, "text");
  EXPECT_EQ(m.html.text, "<p>html</p>");
  ASSERT_EQ(m.attachments.size(), 2u);
  EXPECT_EQ(m.attachments[0].file_name, "report.pdf");
  EXPECT_EQ(m.attachments[0].content.ToStdString(), std::string("\x00\x01", 2));
  // An attachment gets subtype octet-stream, and one with an empty name is still kept and still
  // counts toward bHasAttachments.
  EXPECT_EQ(m.attachments[0].subtype, "octet-stream");
  EXPECT_EQ(m.attachments[1].file_name, "");
  EXPECT_EQ(pm_->bHasAttachments, 1u);

  ASSERT_EQ(m.embedded.size(), 1u);
  const GwMessage& inner = m.embedded[0];
  // EX-typed addresses, whether typed as upper or lower case, are stored encapsulated, and the
  // display name on the EX recipient is not kept.
  EXPECT_EQ(inner.sender.address, Encapsulated("/o=Org/cn=Inner"));
  ASSERT_EQ(inner.to.size(), 1u);
  EXPECT_EQ(inner.to[0].address, Encapsulated("/o=Org/cn=Two"));
  EXPECT_NE(inner.to[0].name, "Other Name");
  // The Bcc item lands in cc after the Cc item, and the X400 recipient is dropped, which leaves to
  // with a single entry.
  ASSERT_EQ(inner.cc.size(), 2u);
  EXPECT_EQ(inner.cc[0].name, "Cc Name");
  EXPECT_EQ(inner.cc[1].address, "bcc@stz.test");
  EXPECT_EQ(inner.subject.text, "inner");
  ASSERT_EQ(inner.attachments.size(), 1u);
  // END_MAIN is item size-2, so stopping there leaves next at size-1 and the trailing body is
  // never requested.
  EXPECT_EQ(engine_.next, engine_.items.size() - 1) << "nothing read after the end";
}

TEST_F(EngineDecodeTest, RebuildFailsAtTheItemThatCannotBeRead) {
  // A file time with only the top bit set, which the rebuild cannot turn into a date.
  const uint64_t kBadTime = 0x8000000000000000ull;
  struct Case {
    const char* what;
    std::vector<engine::StreamItem> items;
    int fail_extract_after;  // -1: never
    int32_t expected;
  } cases[] = {
      {"main message inside an attached one",
       {Item(MHD_BEGIN_MAIN_MESSAGE), Item(MHD_BEGIN_ATTACH_MESSAGE), Item(MHD_BEGIN_MAIN_MESSAGE)}, -1,
       kStatusMainInAttached},
      {"date out of range", {Item(MHD_BEGIN_MAIN_MESSAGE), Item(MHD_DATE, "", "", "", kBadTime)}, -1, kStatusFailed},
      {"extraction fails", {Item(MHD_BEGIN_MAIN_MESSAGE), Item(MHD_BODY, "x")}, 1, kStatusRefused},
      {"no end item", {Item(MHD_BEGIN_MAIN_MESSAGE), Item(MHD_BODY, "x")}, -1, 0},
      {"nesting at the limit", Nested(GwMessage::kMaxEmbeddedDepth), -1, 0},
      {"nesting beyond the limit", Nested(GwMessage::kMaxEmbeddedDepth + 1), -1, kStatusFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh engine so that read positions, failures and the held item do not
    // carry over; the fixture's engine is restored at the end of the case.
    ItemEngine engine;
    engine.items = c.items;
    if (c.fail_extract_after >= 0) engine.Fail(EngineOp::kDecodeExtract, 0xE0030005, 1, c.fail_extract_after);
    engine::SecureEngine::SetForTesting(&engine);
    GwMessage m;
    EXPECT_EQ(Rebuild(&m), c.expected);
    // Whatever the outcome, including a failure partway, the item last taken from the engine has
    // been released.
    EXPECT_EQ(engine.held, nullptr) << "the last item is given back";
    engine::SecureEngine::SetForTesting(&engine_);
  }
}

TEST_F(EngineDecodeTest, ExchangeConnectionNotesTheGatewaysOwnRecipient) {
  pm_->params.conn_info.conn_type = 1;
  ZUDOVI_EX_SERVER& ex = pm_->params.conn_info.server.ex_server;
  CopyText(ex.ex_addr, "/o=Org/cn=GW");
  ex.rfc822_count = 99;  // more than the list holds: only the list is read
  CopyText(ex.rfc822addr[0].addr, "gw@stz.test");
  // The EX recipient matches ex_addr even though its case differs, and the SMTP recipient matches
  // nothing, so the local fields come from the EX item.
  engine_.items = {Item(MHD_BEGIN_MAIN_MESSAGE), Item(MHD_TO, "EX", "gw@name", "/o=org/cn=gw"),
                   Item(MHD_TO, "SMTP", "x", "other@stz.test")};
  GwMessage m;
  ASSERT_EQ(Rebuild(&m), 0);
  EXPECT_STREQ(pm_->szLocalName, "gw");
  EXPECT_STREQ(pm_->szLocalAddr, "/o=org/cn=gw");
  EXPECT_STREQ(pm_->szLocalType, "EX");

  // The appended Cc matches rfc822addr[0] ignoring case; because it comes later, it replaces the
  // local address set by the EX recipient.
  engine_.items.push_back(Item(MHD_CC, "SMTP", "Mail GW", "GW@stz.test"));
  GwMessage again;
  ASSERT_EQ(Rebuild(&again), 0);
  EXPECT_STREQ(pm_->szLocalAddr, "GW@stz.test") << "the last match wins";
}

TEST_F(EngineDecodeTest, TicketHashIsTakenFromANotificationText) {
  const std::string marker = engine::kHashMarker;
  // Both the marker as written and its UTF-8 form must be found in the text.
  const std::string utf8_marker = platform::Cp1251ToUtf8(marker);
  struct Case {
    const char* what;
    std::string text;
    const char* ticket;  // nullptr: no ticket
  } cases[] = {
      {"lower case with blanks", "Result: OK\r\n" + marker + " ab c1 2\r\nmore", "ABC12"},
      {"UTF-8 marker", "x\n" + utf8_marker + "ff00\n", "FF00"},
      {"longest hash", marker + std::string(127, 'a'), nullptr},
      {"too long a hash", marker + std::string(128, 'a'), nullptr},
      {"not a hash", marker + "AB/../CD", nullptr},
      {"nothing after the marker", "x" + marker + "\r\n", nullptr},
      {"shorter than the marker", marker.substr(0, 5), nullptr},
      {"empty", "", nullptr},
  };
  // 127 characters is the longest hash taken, reported upper-cased; at 128 the hash is refused.
  cases[2].ticket = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseScriptedStore(true);
    // pm_ lives across cases, so the previous case's ticket is cleared first.
    pm_->szTicketHash[0] = '\0';
    // Exactly the text's bytes, so that a read past them is seen.
    std::unique_ptr<char[]> exact(new char[c.text.size() ? c.text.size() : 1]);
    std::memcpy(exact.get(), c.text.data(), c.text.size());
    PassHashDown(pm_.get(), static_cast<uint32_t>(c.text.size()), exact.get());
    EXPECT_STREQ(pm_->szTicketHash, c.ticket ? c.ticket : "");
    // The store is told of a ticket only when one was found.
    EXPECT_EQ(store_->Calls(StoreOp::kTicketHash), c.ticket ? 1 : 0);
  }
}

TEST_F(EngineDecodeTest, NotificationAttachmentPassesItsTicketOn) {
  engine_.items = {Item(MHD_BEGIN_MAIN_MESSAGE),
                   Item(MHD_ATTACHMENT, "slnnotif.txt.bak", std::string(engine::kHashMarker) + "12ab\r\n")};
  GwMessage m;
  ASSERT_EQ(Rebuild(&m), 0);
  EXPECT_EQ(pm_->dwMarks & kMarkNotification, kMarkNotification);
  EXPECT_STREQ(pm_->szTicketHash, "12AB");
  EXPECT_TRUE(IsNotificationName("\xF1\xF2\xE5\xEB\xE2\xE8\xED-\xF0\xE5\xE7\xF3\xEB\xFC\xF2\xE0\xF2 "
                                 "\xEF\xF0\xEE\xE2\xE5\xF0\xEA\xE8.TXT"));
  // A name whose extension lacks its last letter does not count as a notification.
  EXPECT_FALSE(IsNotificationName("SLNNOTIF.TX"));
}

// The envelope fills every list the message lacks, each into its own
// list; lists the message has are kept.
TEST_F(EngineDecodeTest, SetAddressesCopiesWhatTheInnerMessageLacks) {
  // The second To header holds a group; Bcc has two addresses, to show the order is kept.
  mime::MimeMessage outer(mime::MimeString(
                              "From: \"Sender\" <s@peer.test>\r\n"
                              "To: a@stz.test, b@stz.test\r\nTo: Team: t1@stz.test;\r\n"
                              "Cc: c@stz.test\r\nBcc: d@stz.test, e@stz.test\r\n"
                              "Subject: outer subject\r\nDate: Tue, 14 Nov 2023 22:13:20 +0000\r\n\r\nbody\r\n"),
                          nullptr);
  outer.Parse();
  GwMessage m;
  // cc is preset so that the envelope's Cc must not replace it.
  m.cc = {{"kept@stz.test", "", ""}};
  EXPECT_EQ(SetAddresses(outer, &m, false), 0);
  EXPECT_EQ(m.sender.address, "s@peer.test");
  EXPECT_EQ(m.sender.name, "Sender");
  ASSERT_EQ(m.to.size(), 2u) << "the group has no address of its own";
  EXPECT_EQ(m.to[1].address, "b@stz.test");
  ASSERT_EQ(m.cc.size(), 1u);
  EXPECT_EQ(m.cc[0].address, "kept@stz.test");
  ASSERT_EQ(m.bcc.size(), 2u);
  EXPECT_EQ(m.bcc[1].address, "e@stz.test");
  EXPECT_EQ(m.subject.text, "outer subject");
  EXPECT_EQ(m.date.ToUnix(), kDate);

  GwMessage own;
  own.sender = {"own@peer.test", "", ""};
  own.subject = {"own", "US-ASCII"};
  own.date = message::GwDate::FromUnix(42, 0);
  // Here the message's own sender, subject and date are set, and none of the three is taken from
  // the envelope.
  SetAddresses(outer, &own, true);
  EXPECT_EQ(own.sender.address, "own@peer.test");
  EXPECT_EQ(own.subject.text, "own");
  EXPECT_EQ(own.date.ToUnix(), 42);
}

// Gives every decode a container envelope with three recipients, plus an engine stream holding a
// From, a body and the end item.
class DecodeTest : public EngineDecodeTest {
 protected:
  void SetUp() override {
    EngineDecodeTest::SetUp();
    outer_.Parse();
    engine_.items = {Item(MHD_BEGIN_MAIN_MESSAGE), Item(MHD_FROM, "SMTP", "", "orig@peer.test"),
                     Item(MHD_BODY, "text"), Item(MHD_END_MAIN_MESSAGE)};
  }
  int32_t Run() { return Decode(pm_.get(), raw_, outer_, nullptr); }

  mime::MimeString raw_{"From: s@peer.test\r\nTo: a@stz.test, b@stz.test\r\nCc: c@stz.test\r\n"
                        "Subject: hello\r\n\r\ncontainer\r\n"};
  // raw_ is declared before outer_, so it is built first and outer_ can be made from it.
  mime::MimeMessage outer_{raw_, nullptr};
};

TEST_F(DecodeTest, EngineResultsGiveTheirStatusAndText) {
  struct Case {
    uint32_t engine;
    int32_t status;
    const char* result;
    int finals;
    bool delivered;
  } cases[] = {
      {0xE0030011, kStatusBadFormat, "Bad format", 1, false},
      {0xFFFFFFFF, kStatusRefused, "Internal error", 1, false},
      {1, kStatusRefused, "Invalid signature", 1, false},
      {0, 0, "OK", 1, true},
      {117, 0, "OK", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result + std::to_string(c.engine));
    ItemEngine engine;
    engine.items = engine_.items;
    // A code of 0 scripts no failure at all; every other code fails the init once.
    engine.Fail(EngineOp::kDecodeInit, c.engine, c.engine ? 1 : 0);
    engine::SecureEngine::SetForTesting(&engine);
    UseScriptedStore(true);
    EXPECT_EQ(Run(), c.status);
    EXPECT_STREQ(pm_->szResult, c.result);
    // The engine's result handle stays in pm_ for the caller in every case, failures included.
    EXPECT_EQ(pm_->hDecodeResult, 0x5E5u) << "kept for the caller";
    EXPECT_EQ(engine.Calls(EngineOp::kDecodeFinal), c.finals);
    EXPECT_EQ(store_->Calls(StoreOp::kStoreBdFlush), c.delivered ? 1 : 0);
    // The engine receives the container bytes exactly as given.
    EXPECT_EQ(engine.seen_input, raw_.ToStdString());
  }
}

TEST_F(DecodeTest, DeliversWithTheEnvelopeAndTheEngineHash) {
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(pm_->bFlags, kInBeforeDecode | kInEncrypted | kInSigned);
  EXPECT_STREQ(pm_->szHash, "0A1B2C");
  EXPECT_STREQ(pm_->szFileHash, "0A1B2C");
  EXPECT_STREQ(pm_->szDeliveryKey, "0A1B2C");
  EXPECT_EQ(pm_->pMessage, nullptr) << "the rebuilt message ends with the decode";
  EXPECT_STREQ(pm_->szFromAddr, "s@peer.test");
  EXPECT_STREQ(pm_->szSubject, "hello");
  std::vector<std::string> recipients;
  for (const Stored& s : store_->records)
    if (s.kind == GGG_RECIPIENT) recipients.push_back(s.addr);
  // Recipients come from the envelope's To and Cc in order, not from the engine's items, and the
  // delivery key is the last record stored.
  EXPECT_EQ(recipients, (std::vector<std::string>{"a@stz.test", "b@stz.test", "c@stz.test"}));
  EXPECT_EQ(store_->records.back().kind, GGG_DELIVERY_KEY);
}

// An exception from below leaves nothing held: the item goes back and the
// decode is ended.
TEST_F(DecodeTest, AnExceptionMidwayReleasesTheItemAndTheDecode) {
  // The store throws from TicketHash, which is reached only because a notification attachment
  // carrying the marker is placed after the From item.
  struct ThrowingStore : store::ScriptedStore {
    uint32_t TicketHash(const char*) override { throw std::bad_alloc(); }
  } throwing;
  store::GatewayStore::SetForTesting(&throwing);
  engine_.items.insert(engine_.items.begin() + 2,
                       Item(MHD_ATTACHMENT, "SLNNOTIF.TXT", std::string(engine::kHashMarker) + "AB"));
  EXPECT_THROW(Run(), std::bad_alloc);
  EXPECT_EQ(engine_.held, nullptr);
  // The decode is finalised exactly once even though the call leaves by exception.
  EXPECT_EQ(engine_.Calls(EngineOp::kDecodeFinal), 1);
  store::GatewayStore::SetForTesting(nullptr);
}

TEST_F(DecodeTest, PolicyIsCheckedBeforeTheEngineIsAsked) {
  pm_->dwInputMessageFlags = 0x4;
  pm_->bFlags = kInEncrypted;
  EXPECT_EQ(Run(), kStatusPolicy);
  // The policy refusal comes before the engine is initialised at all.
  EXPECT_EQ(engine_.Calls(EngineOp::kDecodeInit), 0);
}

TEST_F(DecodeTest, AHashInTrashIsADuplicateAndAnUnusableHashIsNoHash) {
  // A Trash file whose name holds the engine's hash makes the decode a duplicate before the store
  // is opened, and the event names the hash.
  std::ofstream(home_ + "/trash/earlier.0A1B2C.eml") << "x";
  EXPECT_EQ(Run(), kStatusDuplicate);
  EXPECT_EQ(store_->Calls(StoreOp::kStoreBdInit), 0);
  EXPECT_NE(Events().find("0A1B2C"), std::string::npos);

  // A Trash file with an empty hash part exists, so an empty hash wrongly treated as a match would
  // show up as a duplicate.
  std::ofstream(home_ + "/trash/earlier..eml") << "x";
  // Path parts, an empty string, a blank, an embedded NUL and 128 characters are each dropped as
  // no hash, leaving both hash fields empty.
  for (const std::string& hash : {std::string("../x"), std::string(""), std::string("A B"),
                                  std::string("AB\0CD", 5), std::string(128, 'A')}) {
    SCOPED_TRACE(hash);
    UseScriptedStore(true);
    *pm_ = pmstruc{};
    pm_->pStore = &ctx_;
    CopyText(pm_->params.mail_trash, home_ + "/trash/");
    CopyText(pm_->szDeliveryKey, "FILESHA");
    engine_.hash = hash;
    EXPECT_EQ(Run(), 0);
    EXPECT_STREQ(pm_->szFileHash, "");
    EXPECT_STREQ(pm_->szHash, "");
    EXPECT_STREQ(pm_->szDeliveryKey, "FILESHA") << "the caller's key stays";
  }
}

}  // namespace
}  // namespace stz::incoming
