// Containers of the local engine through Decode into the SQLite store.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "incoming/delivery.h"
#include "incoming/engine_decode.h"
#include "incoming/send_report.h"
#include "mime/message.h"
#include "pipeline/crypto_process.h"
#include "platform/engine/engine_api.h"
#include "platform/engine/engine_texts.h"
#include "platform/store/store_database.h"
#include "platform/store/store_settings.h"
#include "testing/shared_test_pki.h"
#include "tests/incoming/incoming_fixture.h"
#include "zudovi/frame.h"

namespace stz::incoming {
namespace {

using message::GwMessage;

// Runs Decode against the real engine context, the shared test keys and the real SQLite store.
class EngineRoundTripTest : public IncomingTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(testing::SharedTestPki::CopyInto(home_), 0u);
    IncomingTest::SetUp();
    UseRealStore(true);
    ASSERT_EQ(MHA_create_context(&pm_->hEngine), 0u);
    CopyText(pm_->params.mail_trash, home_ + "/trash/");
    std::filesystem::create_directories(home_ + "/trash");
  }
  void TearDown() override {
    // The last decode's result is freed before its context is closed.
    if (pm_->hDecodeResult) MHA_result_free(pm_->hEngine, pm_->hDecodeResult);
    MHA_close_context(pm_->hEngine);
    IncomingTest::TearDown();
  }

  // The container of m, signed and encrypted by the outgoing worker's
  // encoding, and its hash.
  std::string Pack(const GwMessage& m, std::string* hash) {
    mime::MimeMessage mime;
    m.SerializeTo(mime, true, 0);
    pipeline::EngineResult out(pm_->hEngine);
    EXPECT_EQ(pipeline::EncodeWithEngine(pm_->hEngine, kFlagEncrypt | kFlagSign, pm_->params, mime, &out), 0);
    // On a failed encode an empty string is returned, which the callers assert against.
    if (!out.get()) return {};
    // The hash is copied with its explicit length rather than read up to a terminator.
    hash->assign(out.get()->szHash, out.get()->cbHash);
    return std::string(out.get()->pData, out.get()->cbData);
  }

  // A message in the store's sent list, its ticket waiting for hash.
  void SentWithTicket(const std::string& hash) {
    std::string error;
    auto db = store::StoreDatabase::Open(store::StoreDatabasePath(), &error);
    ASSERT_TRUE(db) << error;
    store::OutgoingMessage out;
    out.from = {"SMTP", "gateway2@stz.test"};
    int64_t id = 0;
    ASSERT_TRUE(db->Enqueue(out, &id));
    // TicketCameBack reads outgoing entry 1, which is the message enqueued here.
    ASSERT_EQ(db->MarkSent(id, 0, hash, 1), 0u);
  }
  bool TicketCameBack() {
    std::string error;
    auto db = store::StoreDatabase::Open(store::StoreDatabasePath(), &error);
    store::OutgoingMessage sent;
    store::SentState state;
    // ticket_at turns nonzero only once a decode has confirmed this ticket.
    return db && db->LoadOutgoing(1, &sent, &state) && state.ticket_at != 0;
  }

  int32_t DecodeOnce(const std::string& container) {
    // Each decode starts from a cleared pmstruc, keeping only the engine handle, after freeing the
    // previous result on that handle.
    if (pm_->hDecodeResult) MHA_result_free(pm_->hEngine, pm_->hDecodeResult);
    const uint64_t engine = pm_->hEngine;
    *pm_ = pmstruc{};
    pm_->hEngine = engine;
    pm_->pStore = &ctx_;
    CopyText(pm_->params.mail_trash, home_ + "/trash/");
    mime::MimeString raw(container);
    mime::MimeMessage outer(mime::MimeString("From: gateway1@stz.test\r\nTo: gateway2@stz.test\r\n"
                                             "Subject: envelope\r\n\r\n"),
                            nullptr);
    outer.Parse();
    const int32_t status = Decode(pm_.get(), raw, outer, nullptr);
    // Decode leaves the attachment names allocated, so they are freed here and the pointer is
    // cleared before the next run.
    std::free(pm_->pszAttNames);
    pm_->pszAttNames = nullptr;
    return status;
  }
};

// A report that returns with the engine's result text confirms the sent
// message; the decoded message reaches the store once, attached message
// and all; the same container again is not delivered a second time, and
// once its file is in Trash it is a duplicate.
TEST_F(EngineRoundTripTest, ContainerIsDeliveredOnceAndConfirmsTheTicketItCarries) {
  const std::string sent_hash = "5E17";
  ASSERT_NO_FATAL_FAILURE(SentWithTicket(sent_hash));
  GwMessage m;
  m.to = {{"gateway2@stz.test", "", ""}};
  m.memo = {"report body", "windows-1251"};
  // The notification text carries the sent message's hash after the marker, and that is the ticket
  // the decode must confirm.
  m.attachments = {Attachment("SLNNOTIF.TXT", "Result: OK\r\n" + std::string(engine::kHashMarker) + sent_hash + "\r\n"),
                   Attachment("a.txt", "aaa")};
  GwMessage inner;
  inner.subject = {"inner", "US-ASCII"};
  inner.attachments = {Attachment("inner.txt", "in")};
  m.embedded.push_back(inner);
  std::string hash;
  const std::string container = Pack(m, &hash);
  ASSERT_FALSE(container.empty());

  ASSERT_EQ(DecodeOnce(container), 0);
  EXPECT_STREQ(pm_->szResult, "OK");
  EXPECT_STREQ(pm_->szHash, hash.c_str());
  EXPECT_STREQ(pm_->szTicketHash, sent_hash.c_str());
  // The engine's result text names this container's own hash after the marker, so a report built
  // from it confirms this container at its sender.
  const std::string result_text = reinterpret_cast<MHA_RESULT*>(pm_->hDecodeResult)->pszResultText;
  EXPECT_NE(result_text.find(std::string(engine::kHashMarker) + hash), std::string::npos) << result_text;

  EXPECT_TRUE(TicketCameBack());
  std::string error;
  auto db = store::StoreDatabase::Open(store::StoreDatabasePath(), &error);
  store::ReceivedMessage got;
  ASSERT_TRUE(db->LoadReceived(1, &got));
  EXPECT_EQ(got.hash, hash);
  EXPECT_EQ(db->FindDelivered(hash), 0u);
  // The stored subject is the envelope's, not the one the packed message had.
  EXPECT_EQ(got.subject, std::string("envelope"));
  EXPECT_EQ(got.flags, kGggEncrypted | kGggSigned | kGggNotification);
  // Three attachments: the two of the outer message, then the attached message's own.
  ASSERT_EQ(got.attachments.size(), 3u);
  EXPECT_EQ(got.attachments[2].name, "inner.txt");

  // The same container decoded again is recognised as delivered before; once a Trash file carries
  // its hash it counts as a duplicate, and neither adds a received entry.
  EXPECT_EQ(DecodeOnce(container), kDeliveredBefore);
  std::ofstream(home_ + "/trash/q." + hash + ".eml") << "x";
  EXPECT_EQ(DecodeOnce(container), kStatusDuplicate);
  std::vector<store::EntrySummary> received;
  ASSERT_TRUE(db->List(store::StoreTable::kReceived, &received));
  EXPECT_EQ(received.size(), 1u);
}

// The report of an opened message, protected by the engine as the message
// was, travels back; the sending gateway's decode of the queue file
// confirms the ticket of the message it sent.
TEST_F(EngineRoundTripTest, EngineProtectedReportConfirmsTheTicketAtTheSender) {
  const std::string sent_hash = "C0FFEE";
  ASSERT_NO_FATAL_FAILURE(SentWithTicket(sent_hash));
  engine::DecodeFacts facts;
  facts.outcome = engine::DecodeOutcome::kVerified;
  facts.hash = sent_hash;
  // A verified outcome carrying the sent hash gives the result text that a real decode of that
  // message would return.
  const std::string result_text = engine::DecodeResultText(facts);
  MHA_RESULT result{};
  result.pszResultText = result_text.c_str();

  const std::string out = home_ + "/out/";
  std::filesystem::create_directories(out);
  CopyText(pm_->params.mail_out, out);
  CopyText(pm_->params.conn_info.type, "SMTP");
  CopyText(pm_->params.conn_info.server.sp_server.orig_addr[0].addr, "gateway2@stz.test");
  pm_->params.conn_info.server.sp_server.orig_count = 1;
  pm_->bFlags = kInReportAsked | kInSigned | kInEncrypted;
  CopyText(pm_->szFromAddr, "gateway1@stz.test");
  CopyText(pm_->szOrigType, "SMTP");
  CopyText(pm_->szOrigAddr, "gateway1@stz.test");
  // The decode result points at a stack object, and it is zeroed right after SendReport so that
  // TearDown does not free it.
  pm_->hDecodeResult = reinterpret_cast<uint64_t>(&result);
  GwMessage received;
  EXPECT_EQ(SendReport(0, pm_.get(), &received, 0), 1);
  pm_->hDecodeResult = 0;

  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(out)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  std::ifstream in(files[0], std::ios::binary);
  const std::string queue_file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The notification name is absent from the raw queue file because the report is protected; only
  // decoding reveals it and the ticket.
  EXPECT_EQ(queue_file.find("SLNNOTIF.TXT"), std::string::npos) << "the report travels protected";
  ASSERT_EQ(DecodeOnce(queue_file), 0);
  EXPECT_STREQ(pm_->szTicketHash, sent_hash.c_str());
  EXPECT_TRUE(TicketCameBack());
}

}  // namespace
}  // namespace stz::incoming
