// Queue files through the entry processing into the SQLite store: every
// kind of content with the input policy, the sender against the signer, a
// returning notification, exactly once, stop, exceptions, hostile input.
#include "incoming/inbox_entry.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "incoming/delivery.h"
#include "mime/message.h"
#include "pipeline/crypto_process.h"
#include "platform/engine/engine_api.h"
#include "platform/engine/engine_texts.h"
#include "testing/test_pki.h"
#include "smime/qsm_mime.h"
#include "testing/scripted_engine.h"
#include "testing/shared_test_pki.h"
#include "tests/incoming/engine_wrapped.h"
#include "tests/incoming/incoming_fixture.h"
#include "zudovi/frame.h"

namespace stz::incoming {
namespace {

using message::GwMessage;
using mime::MimeString;

constexpr int32_t kStatusNoHeaders = static_cast<int32_t>(0xE002001E);
constexpr uint32_t kEncryptSign = kFlagEncrypt | kFlagSign;

// A plain text message to the gateway; tag makes each file's bytes its own.
std::string Plain(const std::string& from, const std::string& subject, const std::string& content_type = "text/plain") {
  std::string text = "From: " + from + "\r\nTo: gateway2@stz.test\r\nSubject: " + subject +
                     "\r\nDate: Sun, 13 Dec 2026 05:00:00 +0000\r\nMIME-Version: 1.0\r\n";
  if (!content_type.empty()) text += "Content-Type: " + content_type + "\r\n";
  return text + "\r\nbody of " + subject + "\r\n";
}

class InboxEntryTest : public IncomingTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(testing::SharedTestPki::CopyInto(home_), 0u);
    IncomingTest::SetUp();
    UseRealStore(true);
    ASSERT_EQ(MHA_create_context(&engine_), 0u);
    SetInputFlags(0);
    std::filesystem::create_directories(OutDir());
  }
  void TearDown() override {
    MHA_close_context(engine_);
    IncomingTest::TearDown();
  }

  void SetInputFlags(uint32_t input) {
    SetDword("OutputMessageFlags", 0);
    SetDword("InputMessageFlags", input);
    SetDword("NotifyFlags", 0);
    SetDword("ArchiveFlags", 0);
  }
  std::string OutDir() const { return home_ + "/mail/Out/"; }

  int32_t Process(const std::string& bytes, const std::string& out_dir = "") {
    *pm_ = pmstruc{};
    pm_->hEngine = engine_;
    pm_->pStore = &ctx_;
    CopyText(pm_->params.mail_trash, home_ + "/mail/Trash/");
    CopyText(pm_->params.mail_out, out_dir.empty() ? OutDir() : out_dir);
    CopyText(pm_->params.conn_info.type, "SMTP");
    return ProcessInboxEntry(pm_.get(), bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  int Deliveries() const { return store_->Calls(store::StoreOp::kStoreBdFlush); }
  std::string StoredSubject() const {
    for (const Stored& s : store_->records)
      if (s.kind == GGG_SUBJECT) return s.text;
    return "<none>";
  }
  std::string ReceivedLog() const {
    std::ifstream in(home_ + "/logs/slnrecv.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  size_t FilesInOut() const {
    size_t n = 0;
    for (const auto& unused : std::filesystem::directory_iterator(OutDir())) (void)unused, ++n;
    return n;
  }

  // The library's own S/MIME, as a peer gateway protects its mail.
  static std::string Protect(const std::string& text, uint32_t flags) {
    MimeString out;
    const char* failed = pipeline::ProtectWithLibrary(MimeString(text), flags, true, &out);
    EXPECT_EQ(failed, nullptr) << flags;
    return out.ToStdString();
  }
  // The message as the outgoing worker sends it through the engine: the
  // container, signed and encrypted, wrapped into a transport message.
  std::string EngineWrapped(const std::string& text, uint32_t mode = kEncryptSign) {
    return incoming::EngineWrapped(engine_, pm_->params, text, mode);
  }

  uint64_t engine_ = 0;
};

// The table of content kinds, each under the input policy that it meets or
// misses; 0x1000 delivers protected content as received.
TEST_F(InboxEntryTest, EveryContentKindUnderThePolicy) {
  const std::string signed_text = Protect(Plain(crypto::kTestGateway1Email, "signed"), kFlagSign);
  struct Case {
    const char* name;
    std::string text;
    uint32_t input;
    int32_t status;
    uint32_t flags;  // bFlags & 3 afterwards
    const char* stored_subject;  // nullptr: nothing delivered
  } cases[] = {
      {"plain", Plain("a@peer.test", "plain"), 0, 0, 0, "plain"},
      {"plain, must be encrypted", Plain("a@peer.test", "plain 1"), 0x1, kStatusPolicy, 0, nullptr},
      {"plain, must be signed", Plain("a@peer.test", "plain 4"), 0x4, kStatusPolicy, 0, nullptr},
      {"multipart signed", signed_text, 0x4, 0, kFlagSign, "signed"},
      {"multipart signed, must be encrypted", Protect(Plain("a@peer.test", "signed 1"), kFlagSign), 0x1, kStatusPolicy,
       kFlagSign, nullptr},
      {"opaque signed", Protect(Plain("a@peer.test", "opaque"), kFlagSign | kFlagOpaque), 0x4, 0, kFlagSign, "opaque"},
      {"encrypted", Protect(Plain("a@peer.test", "encrypted"), kFlagEncrypt), 0x1, 0, kFlagEncrypt, "encrypted"},
      {"encrypted, must be signed", Protect(Plain("a@peer.test", "encrypted 4"), kFlagEncrypt), 0x4, kStatusPolicy,
       kFlagEncrypt, nullptr},
      {"encrypted opaque signed", Protect(Plain("a@peer.test", "both"), kEncryptSign | kFlagOpaque), 0x5, 0,
       kEncryptSign, "both"},
      {"encrypted, no S/MIME", Protect(Plain("a@peer.test", "as received"), kFlagEncrypt), 0x1000, 0, 0, "as received"},
      {"signed, no S/MIME, must be signed", Protect(Plain("a@peer.test", "raw 4"), kFlagSign), 0x1004, kStatusPolicy,
       0, nullptr},
      {"engine container", EngineWrapped(Plain("a@peer.test", "engine")), 0x5, 0, kEncryptSign, "engine"},
      {"certificates only", Plain("a@peer.test", "certs", "application/pkcs7-mime; smime-type=certs-only"), 0, 0, 0,
       nullptr},
      {"for the engine, declined", Plain("a@peer.test", "engine's", "multipart/signed; boundary=x"), 0, 0, 0, nullptr},
      {"malformed", Plain("a@peer.test", "bad", "multipart/signed; protocol=\"text/plain\"; micalg=sha1; boundary=x"),
       0, kStatusFailed, 0, nullptr},
      {"no Content-Type", Plain("a@peer.test", "untyped", ""), 0, kStatusFailed, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetInputFlags(c.input);
    const int before = Deliveries();
    EXPECT_EQ(Process(c.text), c.status);
    EXPECT_EQ(pm_->bFlags & kEncryptSign, c.flags);
    EXPECT_EQ(Deliveries() - before, c.stored_subject ? 1 : 0);
    if (c.stored_subject && Deliveries() > before) {
      EXPECT_EQ(StoredSubject(), c.stored_subject);
    }
  }
}

// A signature that does not match its content is refused, not delivered.
TEST_F(InboxEntryTest, BrokenSignatureIsRefused) {
  std::string text = Protect(Plain("a@peer.test", "tampered"), kFlagSign);
  const size_t body = text.find("body of tampered");
  ASSERT_NE(body, std::string::npos);
  text[body] = 'B';
  EXPECT_LT(Process(text), 0);
  EXPECT_EQ(Deliveries(), 0);
  EXPECT_NE(Events().find("Signature verification error"), std::string::npos);
}

TEST_F(InboxEntryTest, SenderAgainstSigner) {
  const std::string signer = crypto::kTestGateway1Email;
  struct Case {
    const char* from;  // empty: no From field
    uint32_t input;
    int32_t status;
  } cases[] = {
      {crypto::kTestGateway1Email, 0x100, 0},
      {"other@peer.test", 0x100, kStatusFailed},
      {"other@peer.test", 0x4100, 0},
      {"other@peer.test", 0, 0},
      {"", 0x100, kStatusFailed},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + std::to_string(c.input));
    SetInputFlags(c.input);
    std::string text = Plain(c.from, "signer " + std::to_string(n++));
    if (!*c.from) text.erase(0, text.find("\r\n") + 2);
    const int before = Deliveries();
    EXPECT_EQ(Process(Protect(text, kFlagSign)), c.status);
    EXPECT_EQ(Deliveries() - before, c.status == 0 ? 1 : 0);
  }
  const std::string events = Events();
  EXPECT_NE(events.find("Sender's email: other@peer.test; email in cert: " + signer), std::string::npos);
  EXPECT_NE(events.find("headers.HasFrom()"), std::string::npos);
}

// A plain message that carries a notification (any case, further
// characters after the name) confirms the ticket of the message it answers.
TEST_F(InboxEntryTest, NotificationConfirmsTheTicket) {
  GwMessage m;
  m.sender = {"gateway1@stz.test", "", ""};
  m.to = {{"gateway2@stz.test", "", ""}};
  m.subject = {"report", "US-ASCII"};
  m.attachments = {Attachment("a.txt", "first"),
                   Attachment("slnnotif.txt.1", "Result: OK\r\n" + std::string(engine::kHashMarker) + " ab 12\r\n")};
  MimeString text;
  m.SerializeTo(text);
  EXPECT_EQ(Process(text.ToStdString()), 0);
  EXPECT_EQ(store_->tickets, std::vector<std::string>{"AB12"});
  EXPECT_EQ(pm_->dwMarks & kMarkNotification, kMarkNotification);
  for (const Stored& s : store_->records)
    if (s.kind == GGG_FLAG) {
      EXPECT_EQ(s.flags & kGggNotification, kGggNotification);
    }
}

// The same queue file again (an earlier run was cut short after the store
// took it): filed as done, not delivered, logged or reported a second time.
TEST_F(InboxEntryTest, DeliveredBeforeIsNotDeliveredOrReportedAgain) {
  SetDword("NotifyFlags", 0);
  for (const std::string& text : {Plain("a@peer.test", "once"), EngineWrapped(Plain("a@peer.test", "engine once"))}) {
    const std::string before_log = ReceivedLog();
    ASSERT_EQ(Process(text), 0);
    const size_t out_files = FilesInOut();
    const std::string log = ReceivedLog();
    EXPECT_GT(log.size(), before_log.size());
    EXPECT_EQ(Process(text), 0);
    EXPECT_EQ(ReceivedLog(), log);
    EXPECT_EQ(FilesInOut(), out_files);
  }
  EXPECT_EQ(Deliveries(), 2);
}

// A delivered message stays delivered when its report cannot be saved: the
// file goes to Trash, not to In/Bad, where it would invite a second
// delivery.
TEST_F(InboxEntryTest, FailedReportLeavesTheDeliveryStatus) {
  const std::string text = EngineWrapped(Plain("a@peer.test", "report asked"), kEncryptSign | kFlagReport);
  EXPECT_EQ(Process(text, home_ + "/no such folder/"), 0);
  EXPECT_EQ(pm_->bFlags & kInReportAsked, kInReportAsked);
  EXPECT_EQ(Deliveries(), 1);
}

TEST_F(InboxEntryTest, StopWhileTheStoreIsBusyLeavesTheFileUnlogged) {
  store_->Fail(store::StoreOp::kStoreBdInit, 5, -1);
  env_.stop_after = 1;
  EXPECT_EQ(Process(Plain("a@peer.test", "stopped")), kStatusStopped);
  EXPECT_EQ(ReceivedLog(), "");
}

// Fields from mail cannot add columns to the received-mail log.
TEST_F(InboxEntryTest, ReceivedLogFieldsAreSanitised) {
  GwMessage m;
  m.sender = {"a@peer.test", "", ""};
  m.to = {{"gateway2@stz.test", "", ""}};
  m.subject = {"one,two", "US-ASCII"};
  m.attachments = {Attachment("x,y.txt", "data")};
  MimeString text;
  m.SerializeTo(text);
  ASSERT_EQ(ZUDOVI_Initialize(0, nullptr), 0);  // reads the separator
  const int32_t status = Process(text.ToStdString());
  ZUDOVI_UnInitialize();
  ASSERT_EQ(status, 0);
  const std::string log = ReceivedLog();
  EXPECT_NE(log.find(",0,,,a@peer.test,one two,x y.txt,0\n"), std::string::npos) << log;
}

// Whatever is thrown stays inside: the file is refused with a status for
// In/Bad, the event tells why, the log line is still written.
TEST_F(InboxEntryTest, ThrownExceptionRefusesTheFile) {
  class ThrowingEngine : public engine::ScriptedEngine {
   public:
    using ScriptedEngine::ScriptedEngine;
    uint32_t SmimeInfo(uint64_t, const MHA_SMIME*, uint32_t*) override { throw std::bad_alloc(); }
  } thrower(engine::SecureEngine::Current());
  engine::SecureEngine::SetForTesting(&thrower);
  const int32_t status = Process(Plain("a@peer.test", "thrown"));
  engine::SecureEngine::SetForTesting(nullptr);
  EXPECT_EQ(status, kStatusNoMemory);
  EXPECT_EQ(Deliveries(), 0);
  EXPECT_NE(Events().find("Memory allocation error"), std::string::npos);
  EXPECT_NE(ReceivedLog().find(",8007000E,"), std::string::npos) << ReceivedLog();
}

// Hostile files never crash; the ones that cannot be mail are refused with
// an event naming the step that refused them.
TEST_F(InboxEntryTest, HostileInputIsRefusedWithoutHarm) {
  const std::string wrapped = EngineWrapped(Plain("a@peer.test", "cut"));
  ASSERT_FALSE(wrapped.empty());
  const std::string garbage("\x00\xff\x01garbage\r\n\x80\x81", 14);
  struct Case {
    const char* name;
    std::string text;
    bool refused;
  } cases[] = {
      {"empty", "", true},
      {"garbage", garbage, true},
      {"no headers", "\r\nbody only\r\n", true},
      {"truncated container", wrapped.substr(0, wrapped.size() * 2 / 3), true},
      {"enveloped garbage", Plain("a@peer.test", "env", "application/pkcs7-mime; smime-type=enveloped-data"), true},
      {"signed garbage", Plain("a@peer.test", "sig", "application/pkcs7-mime; smime-type=signed-data"), true},
      {"unclosed multipart",
       "From: a@peer.test\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nx",
       false},
      {"multipart without boundary", Plain("a@peer.test", "nob", "multipart/mixed"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t events_before = Events().size();
    const int32_t status = Process(c.text);
    if (c.refused) {
      EXPECT_LT(status, 0);
      EXPECT_NE(Events().find("ZUDOVI_ProcessInboxEntry", events_before), std::string::npos);
    } else {
      EXPECT_GE(status, 0);
    }
  }
  EXPECT_EQ(Process("\r\nbody only\r\n"), kStatusNoHeaders);
}

}  // namespace
}  // namespace stz::incoming
