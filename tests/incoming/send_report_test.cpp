// Delivery reports: when one is made, its subject, text, sender and
// recipient by connection type and mode, its protection, the queue file in
// Out with its log line, and that the sending gateway reads it back.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "incoming/engine_decode.h"
#include "incoming/send_report.h"
#include "message/address_forms.h"
#include "mime/mime_string.h"
#include "pipeline/native_address.h"
#include "platform/engine/engine_api.h"
#include "platform/engine/engine_texts.h"
#include "platform/engine/local_engine.h"
#include "testing/scripted_engine.h"
#include "testing/shared_test_pki.h"
#include "tests/incoming/incoming_fixture.h"
#include "zudovi/frame.h"

namespace stz::incoming {
namespace {

using engine::EngineOp;
using message::GwMessage;

// Drives the refused branch of SendReport: an unprotected report by default, the refused subject
// prefix, and a notice that opens with the outcome line.
constexpr int32_t kRefused = static_cast<int32_t>(0xE0020015);  // any negative processing status
constexpr char kSubject[] = "Hello, world";
// An Exchange DN used both as a native originator address and, wrapped by Header("EX", ...), as a
// header-form From or Cc. The notice is expected to name it in native form.
constexpr char kExName[] = "/o=Org/ou=Site/cn=Recipients/cn=alice";
constexpr char kNotesName[] = "CN=Bob Smith/O=Org";
// Адрес отправителя(
constexpr char kLine[] = "\xC0\xE4\xF0\xE5\xF1 \xEE\xF2\xEF\xF0\xE0\xE2\xE8\xF2\xE5\xEB\xFF(";
// The expected subject prefixes, chosen by outcome. A negative status gives kPrefixRefused. Status
// 0 with bHasAttachments nonzero gives kPrefixChecked. Status 0 with bHasAttachments zero gives
// kPrefixNoAttachments.
constexpr char kPrefixRefused[] = "\xCE\xF8\xE8\xE1\xEA\xE0 \xEF\xF0\xEE\xE2\xE5\xF0\xEA\xE8: ";
constexpr char kPrefixChecked[] = "\xCF\xF0\xEE\xE2\xE5\xF0\xE5\xED\xEE: ";
constexpr char kPrefixNoAttachments[] =
    "\xC2 \xF1\xEE\xEE\xE1\xF9\xE5\xED\xE8\xE8 \xED\xE5 \xE1\xFB\xEB\xEE \xE2\xEB\xEE\xE6\xE5\xED\xE8\xE9 ! "
    "\xCF\xF0\xEE\xE2\xE5\xF0\xE5\xED\xEE: ";
// A refused report's notice must begin with this line, followed by one kLine address line per
// gateway address and then the hash-marker line.
constexpr char kOutcomeRefused[] =
    "\xC2\xE0\xF8\xE5 \xF1\xEE\xEE\xE1\xF9\xE5\xED\xE8\xE5 \xED\xE5 \xE1\xFB\xEB\xEE \xEE\xF2\xEA\xF0\xFB\xF2\xEE!\r\n";

// The local engine with the modes of its encoding sessions open to the test.
class ModeEngine : public engine::ScriptedEngine {
 public:
  using ScriptedEngine::ScriptedEngine;
  // Records every mode handed to an encoding session, in call order, then defers to the scripted
  // engine. An empty list after a report means no session was opened, so the report went out
  // unprotected.
  uint32_t EncodeInit(uint64_t h, uint32_t m) override {
    modes.push_back(m);
    return ScriptedEngine::EncodeInit(h, m);
  }
  // Frees the record all the same, as a failing engine may.
  uint32_t SmimeFree(uint64_t h, MHA_SMIME* record) override {
    // The base call runs first in every case. Only its status is replaced when fail_free is set,
    // so a test can see a failed free reported as an event while the record itself is still
    // released.
    const uint32_t r = ScriptedEngine::SmimeFree(h, record);
    return fail_free ? 0xE0030009 : r;
  }
  // A retry appends a second entry. For example, a refused sign+encrypt session followed by a
  // sign-only one gives {kModeSign | kModeEncrypt, kModeSign}.
  std::vector<uint32_t> modes;
  bool fail_free = false;
};

// The store double, with the ticket hashes it was given.
class TicketStore : public RecordingStore {
 public:
  // Records each ticket hash it receives, then defers to RecordingStore, so the test can check
  // which hashes reached the store and how many times.
  uint32_t TicketHash(const char* hash) override {
    tickets.push_back(hash);
    return RecordingStore::TicketHash(hash);
  }
  std::vector<std::string> tickets;
};

// Prepares pm_ as a received, signed and encrypted message that asked for a report, over an SMTP
// connection. received_ is the parsed message being answered, and out_ is the Out folder that
// OutFiles and Saved read.
class SendReportTest : public IncomingTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(testing::SharedTestPki::CopyInto(home_), 0u);
    IncomingTest::SetUp();
    // The scripted engine around local_ replaces the secure engine for all code under test.
    // TearDown puts nullptr back so nothing keeps using engine_ after the fixture is destroyed.
    engine::SecureEngine::SetForTesting(&engine_);
    UseScriptedStore(true);
    // A real context is used so that MHA_smime_info can later inspect the containers a report
    // produces. It is closed in TearDown.
    ASSERT_EQ(MHA_create_context(&pm_->hEngine), 0u);
    out_ = home_ + "/out/";
    std::filesystem::create_directories(out_);
    // Points mail_out at out_, so every saved report lands where OutFiles looks.
    CopyText(pm_->params.mail_out, out_);
    UseConnection("SMTP");
    pm_->bFlags = kInReportAsked | kInSigned | kInEncrypted;
    CopyText(pm_->szSubject, kSubject);
    SetOriginator("SMTP", "orig@peer.test", "Originator");
    SetSender("alice@peer.test", "Alice");
    received_.to = {{"gw@stz.test", "Gateway", ""}};
    received_.subject = {kSubject, "windows-1251"};
    SLN_SetEventMode(3);
  }
  void TearDown() override {
    MHA_close_context(pm_->hEngine);
    engine::SecureEngine::SetForTesting(nullptr);
    IncomingTest::TearDown();
  }

  // Resets conn_info completely before filling it, so nothing from an earlier case's connection
  // type carries over. Any type other than SMTP and EX fills the Notes section. SMTP gets two
  // originator addresses, which give two kLine lines in a notice.
  void UseConnection(const char* type) {
    ZUDOVI_CONN_INFO& ci = pm_->params.conn_info;
    ci = ZUDOVI_CONN_INFO{};
    CopyText(ci.type, type);
    if (std::string(type) == "SMTP") {
      ci.server.sp_server.orig_count = 2;
      CopyText(ci.server.sp_server.orig_addr[0].addr, "gw@stz.test");
      CopyText(ci.server.sp_server.orig_addr[1].addr, "gw2@stz.test");
      CopyText(ci.server.sp_server.pop3_dn, "Gateway");
    } else if (std::string(type) == "EX") {
      ci.server.ex_server.rfc822_count = 1;
      CopyText(ci.server.ex_server.rfc822addr[0].addr, "gw@stz.test");
      CopyText(ci.server.ex_server.ex_addr, "/o=Org/cn=gateway");
      CopyText(ci.server.ex_server.ex_dn, "Gateway EX");
    } else {
      CopyText(ci.server.ln_server.ln_addr, "CN=Gateway/O=Org");
      CopyText(ci.server.ln_server.ln_dn, "Gateway LN");
      CopyText(ci.server.ln_server.rfc822_addr, "gw@stz.test");
    }
  }
  void SetOriginator(const char* type, const char* addr, const char* name) {
    CopyText(pm_->szOrigType, type);
    CopyText(pm_->szOrigAddr, addr);
    CopyText(pm_->szOrigName, name);
  }
  // The received message's From (header form) and the record's copy of it.
  void SetSender(const std::string& header_address, const char* name) {
    received_.sender = {header_address, name, ""};
    // The native form is derived from the header form. A header-wrapped EX or Notes address
    // therefore gives szFromType its own type rather than SMTP.
    const pipeline::NativeAddress native = pipeline::NativeFormOf(header_address);
    CopyText(pm_->szFromAddr, native.addr);
    CopyText(pm_->szFromType, native.type);
    CopyText(pm_->szFromName, name);
  }

  int32_t Report(int32_t status, uint32_t mode = 0) { return SendReport(status, pm_.get(), &received_, mode); }

  // Lists every entry, unfiltered and unordered. Tests empty the folder between cases because
  // Saved expects exactly one file.
  std::vector<std::filesystem::path> OutFiles() const {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(out_)) files.push_back(e.path());
    return files;
  }
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The one report in Out, parsed.
  GwMessage Saved() {
    // When there is not exactly one file, this records a failure and returns an empty message, so
    // the checks that follow fail instead of reading the wrong file.
    GwMessage m;
    const auto files = OutFiles();
    EXPECT_EQ(files.size(), 1u);
    if (files.size() == 1) {
      EXPECT_TRUE(m.ParseFrom(mime::MimeString(Read(files[0]))));
    }
    return m;
  }
  static std::string NoticeOf(const GwMessage& m) {
    // Returns the first attachment with this name. Otherwise it returns a marker that no
    // expectation matches.
    for (const message::GwAttachment& a : m.attachments)
      if (a.file_name == "SLNNOTIF.TXT") return a.content.ToStdString();
    return "<no SLNNOTIF.TXT>";
  }
  static std::string Header(const char* type, const char* name) {
    std::string address, display;
    // Only the address part of the header form is kept; the display part is discarded.
    message::EncapsulateForHeader(type, name, &address, &display);
    return address;
  }

  // Must be declared before engine_, which is built from its address; members are initialised in
  // declaration order.
  engine::LocalEngine local_;
  ModeEngine engine_{&local_};
  std::string out_;
  GwMessage received_;
};

// None of these cases writes to Out or opens an encoding session. A duplicate status, reports
// switched off by notify 0x2, or no kInReportAsked each return 1. An empty From returns
// kStatusFailed.
TEST_F(SendReportTest, NoReportWhenNoneIsDueOrTheSenderIsUnknown) {
  struct Case {
    const char* what;
    int32_t status;
    uint32_t notify, flags;
    const char* from;
    int32_t result;
  } cases[] = {
      {"duplicate, whatever the flags", kStatusDuplicate, 0, kInReportAsked, "a@b", 1},
      {"reports switched off", 0, 0x2, kInReportAsked, "a@b", 1},
      {"not asked for", 0, 0, kInSigned | kInEncrypted, "a@b", 1},
      {"empty From", 0, 0, kInReportAsked, "", kStatusFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pm_->dwNotifyFlags = c.notify;
    pm_->bFlags = c.flags;
    CopyText(pm_->szFromAddr, c.from);
    EXPECT_EQ(Report(c.status), c.result);
    EXPECT_TRUE(OutFiles().empty());
    EXPECT_TRUE(engine_.modes.empty());
  }
  // Only the empty From case logs this event.
  EXPECT_NE(Events().find("Header field (From:) is empty."), std::string::npos);
}

// A refused message's report goes unprotected: its text is readable here.
TEST_F(SendReportTest, RefusedMessageReportTellsTheOutcomeHashHeaderAndEvents) {
  CopyText(pm_->szHash, "ABC123");
  received_.cc = {{Header("EX", kExName), "Alice EX", ""}};
  // An event logged before the report is copied into a refused report's notice.
  SLN_LogEvent(1, kEventWords, "The signature does not match the sender.");
  ASSERT_EQ(Report(kRefused), 1);
  const GwMessage saved = Saved();
  EXPECT_EQ(saved.subject.text, std::string(kPrefixRefused) + kSubject);
  const std::string text = NoticeOf(saved);
  // rfind at position 0 tests that the notice starts with this exact text: the outcome line, one
  // line for each of the two SMTP gateway addresses, then kHashMarker followed by ABC123.
  EXPECT_EQ(text.rfind(std::string(kOutcomeRefused) + kLine + "SMTP): gw@stz.test\r\n" + kLine +
                           "SMTP): gw2@stz.test\r\n" + engine::kHashMarker + "ABC123\r\n",
                       0),
            0u)
      << text;
  // The engine's header lines name sender and recipients in native form.
  EXPECT_NE(text.find("alice@peer.test"), std::string::npos) << text;
  EXPECT_NE(text.find(kExName), std::string::npos) << text;
  EXPECT_NE(text.find("The signature does not match the sender."), std::string::npos) << text;
  EXPECT_TRUE(engine_.modes.empty()) << "not protected";
  ASSERT_EQ(saved.attachments.size(), 1u);
  // The notice is the only attachment and is typed application/octet-stream.
  EXPECT_EQ(saved.attachments[0].type + "/" + saved.attachments[0].subtype, "application/octet-stream");
}

TEST_F(SendReportTest, SubjectPrefixFollowsTheOutcome) {
  struct Case {
    int32_t status;
    uint32_t has_attachments;
    const char* prefix;
  } cases[] = {{kRefused, 1, kPrefixRefused}, {0, 1, kPrefixChecked}, {0, 0, kPrefixNoAttachments}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    // Out is emptied for each case because Saved expects exactly one file.
    for (const auto& f : OutFiles()) std::filesystem::remove(f);
    pm_->bFlags = kInReportAsked | kInSigned;
    pm_->bHasAttachments = c.has_attachments;
    ASSERT_EQ(Report(c.status), 1);
    EXPECT_EQ(Saved().subject.text, std::string(c.prefix) + kSubject);
  }
}

// In mode 0 the report goes to the originator, wrapped for the header when it is not SMTP. In mode
// 1 it goes to the received From. The originator type must be allowed under the connection,
// otherwise the result is kStatusTypeNotAllowed. An unknown, empty, blank or multi-line SMTP
// originator gives kStatusBadAddress.
TEST_F(SendReportTest, SenderRecipientAndAddressLinesFollowTheConnectionAndMode) {
  const std::string ex_from = Header("EX", kExName);
  struct Case {
    const char* what;
    const char* conn;
    uint32_t mode;
    const char* orig_type;
    const char* orig_addr;
    std::string from;  // header form of the received From
    int32_t result;
    std::string to, sender, lines;
  } cases[] = {
      {"SMTP originator", "SMTP", 0, "SMTP", "orig@peer.test", "alice@peer.test", 1, "orig@peer.test", "gw@stz.test",
       std::string(kLine) + "SMTP): gw@stz.test\r\n" + kLine + "SMTP): gw2@stz.test\r\n"},
      {"EX originator under SMTP", "SMTP", 0, "EX", kExName, "alice@peer.test", pipeline::kStatusTypeNotAllowed, "", "", ""},
      {"EX From under SMTP, mode 1", "SMTP", 1, "EX", kExName, ex_from, 1, ex_from, "gw@stz.test", ""},
      {"EX originator under EX", "EX", 0, "EX", kExName, "alice@peer.test", 1, ex_from,
       Header("EX", "/o=Org/cn=gateway"),
       std::string(kLine) + "EX): /o=Org/cn=gateway\r\n" + kLine + "SMTP): gw@stz.test\r\n"},
      {"Notes From under EX, mode 1", "EX", 1, "SMTP", "x@y", Header("NOTES", kNotesName),
       pipeline::kStatusTypeNotAllowed, "", "", ""},
      {"Notes originator under Notes", "NOTES", 0, "NOTES", kNotesName, "alice@peer.test", 1,
       Header("NOTES", kNotesName), Header("NOTES", "CN=Gateway/O=Org"),
       std::string(kLine) + "Notes): CN=Gateway/O=Org\r\n" + kLine + "SMTP): gw@stz.test\r\n"},
      {"Notes From under SMTP, mode 1", "SMTP", 1, "", "", Header("NOTES", kNotesName), 1,
       Header("NOTES", kNotesName), "gw@stz.test", ""},
      {"unknown originator type", "SMTP", 0, "X400", "c=ru", "alice@peer.test", pipeline::kStatusBadAddress, "", "", ""},
      {"empty originator type", "SMTP", 0, "", "", "alice@peer.test", pipeline::kStatusBadAddress, "", "", ""},
      {"empty SMTP originator", "SMTP", 0, "SMTP", "", "alice@peer.test", pipeline::kStatusBadAddress, "", "", ""},
      {"SMTP originator over two lines", "SMTP", 0, "SMTP", "a@b\r\nBcc: c@d", "alice@peer.test",
       pipeline::kStatusBadAddress, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& f : OutFiles()) std::filesystem::remove(f);
    UseConnection(c.conn);
    SetOriginator(c.orig_type, c.orig_addr, "");
    SetSender(c.from, "");
    EXPECT_EQ(Report(kRefused, c.mode), c.result);
    // Any result other than 1 leaves Out empty.
    if (c.result != 1) {
      EXPECT_TRUE(OutFiles().empty());
      continue;
    }
    const GwMessage saved = Saved();
    ASSERT_EQ(saved.to.size(), 1u);
    EXPECT_EQ(saved.to[0].address, c.to);
    EXPECT_EQ(saved.sender.address, c.sender);
    // Address lines are checked only for mode-0 cases that are delivered; mode-1 cases leave lines
    // empty.
    if (!c.lines.empty()) {
      EXPECT_NE(NoticeOf(saved).find(c.lines), std::string::npos) << NoticeOf(saved);
    }
  }
  const std::string events = Events();
  // These events come from the refused cases in the table; the test does not tie either one to a
  // particular case.
  EXPECT_NE(events.find("E0020046"), std::string::npos) << events;
  EXPECT_NE(events.find("Unknown address type."), std::string::npos) << events;
}

// Under EX in mode 1, the report's sender is the local mailbox, with its name. Once both
// szLocalAddr and ex_addr are emptied, return_email is used instead.
TEST_F(SendReportTest, ExchangeSenderIsTheLocalMailboxElseTheReturnAddress) {
  UseConnection("EX");
  CopyText(pm_->szLocalType, "smtp");
  CopyText(pm_->szLocalAddr, "mailbox@stz.test");
  CopyText(pm_->szLocalName, "Mailbox");
  ASSERT_EQ(Report(kRefused, 1), 1);
  GwMessage saved = Saved();
  EXPECT_EQ(saved.sender.address, "mailbox@stz.test");
  EXPECT_EQ(saved.sender.name, "Mailbox");

  std::filesystem::remove(OutFiles()[0]);
  pm_->szLocalAddr[0] = '\0';
  pm_->params.conn_info.server.ex_server.ex_addr[0] = '\0';
  CopyText(pm_->params.conn_info.return_email, "return@stz.test");
  ASSERT_EQ(Report(kRefused, 1), 1);
  EXPECT_EQ(Saved().sender.address, "return@stz.test");
}

// A refused report goes unprotected unless notify 0x8 asks for signing only. A refused report
// while bDelivering is set, or any delivered report, is protected the same way as the incoming
// message.
TEST_F(SendReportTest, ProtectionFollowsTheOutcomeAndTheNotifyFlags) {
  struct Case {
    const char* what;
    int32_t status;
    uint32_t delivering, notify;
    std::vector<uint32_t> modes;  // of the engine's encoding sessions
  } cases[] = {
      {"refused: unprotected", kRefused, 0, 0, {}},
      {"refused, 0x8: signed, not encrypted", kRefused, 0, 0x8, {kModeSign}},
      {"refused while delivering: as the message", kRefused, 1, 0, {kModeSign | kModeEncrypt}},
      {"delivered: as the message", 0, 0, 0, {kModeSign | kModeEncrypt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& f : OutFiles()) std::filesystem::remove(f);
    engine_.modes.clear();
    pm_->bFlags = kInReportAsked | kInSigned | kInEncrypted;
    pm_->bDelivering = c.delivering;
    pm_->dwNotifyFlags = c.notify;
    ASSERT_EQ(Report(c.status), 1);
    EXPECT_EQ(engine_.modes, c.modes);
    ASSERT_EQ(OutFiles().size(), 1u);
    const std::string saved = Read(OutFiles()[0]);
    // The notice's file name can be seen in the raw file only when no encoding session ran.
    EXPECT_EQ(saved.find("SLNNOTIF.TXT") != std::string::npos, c.modes.empty()) << "readable only unprotected";
    if (c.modes.empty()) continue;
    // The engine itself tells what the container holds.
    MHA_SMIME input{};
    input.pData = saved.data();
    input.cbData = static_cast<uint32_t>(saved.size());
    uint32_t flags = 0;
    // The engine reads back the protection of the saved file. Comparing its flags with the first
    // recorded mode checks that the container holds what was asked for.
    ASSERT_EQ(MHA_smime_info(pm_->hEngine, &input, &flags), 0u);
    EXPECT_EQ(flags & (kDecodedEncrypted | kDecodedSigned), c.modes[0]);
  }
}

// With notify 0x4, a failed sign+encrypt session is retried with signing only. bFlags is left at
// kOutSign and the result is 1. With notify 0 the result is kStatusRefused after a single session.
// Out is not emptied between iterations, so the first report's file is still there.
TEST_F(SendReportTest, FailedProtectionIsRetriedUnencryptedOnlyWhenConfigured) {
  for (uint32_t notify : {0x4u, 0u}) {
    SCOPED_TRACE(notify);
    engine_.modes.clear();
    pm_->bFlags = kInReportAsked | kInSigned | kInEncrypted;
    pm_->dwNotifyFlags = notify;
    engine_.Fail(EngineOp::kEncodeInit, 0xE0030005);
    const int32_t result = Report(0);
    if (notify) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(engine_.modes, (std::vector<uint32_t>{kModeSign | kModeEncrypt, kModeSign}));
      EXPECT_EQ(pm_->bFlags & (kOutSign | kOutEncrypt), kOutSign);
      EXPECT_EQ(OutFiles().size(), 1u);
    } else {
      EXPECT_EQ(result, kStatusRefused);
      EXPECT_EQ(engine_.modes.size(), 1u);
      EXPECT_EQ(OutFiles().size(), 1u) << "only the first report";
    }
  }
  // The failed protection is reported as an event under this name.
  EXPECT_NE(Events().find("CryptoProcessReport"), std::string::npos);
}

// The engine's header text is a part of the report, not a condition of it.
TEST_F(SendReportTest, EngineTextFailuresCostOnlyTheHeaderText) {
  // A failing text step only drops the engine's header lines from the notice. The report is still
  // saved, returns 1, and the step is named in an event.
  engine_.Fail(EngineOp::kAddToText, 0xE0030009);
  ASSERT_EQ(Report(kRefused), 1);
  EXPECT_EQ(NoticeOf(Saved()).find("alice@peer.test"), std::string::npos) << "no header text";
  EXPECT_NE(Events().find("MHD_GetRecipients"), std::string::npos);

  std::filesystem::remove(OutFiles()[0]);
  // With the free forced to fail, the report still returns 1 and writes exactly one file.
  engine_.fail_free = true;
  EXPECT_EQ(Report(kRefused), 1) << "a saved report is not made again in mode 1";
  EXPECT_EQ(OutFiles().size(), 1u);
  EXPECT_NE(Events().find("MHA_smime_free"), std::string::npos);
}

// The file name starts with the connection type and ends with the hash, for example
// "SMTP-0-...ABC123.eml". In the sent-log line, each of CR and LF in the subject becomes a space,
// so "a\r\nb" is logged as "a  b".
TEST_F(SendReportTest, SavedUnderTheConnectionAndHashWithASanitisedSentLine) {
  CopyText(pm_->szHash, "ABC123");
  CopyText(pm_->szSubject, "a\r\nb");
  received_.subject = {"a\r\nb", ""};
  ASSERT_EQ(Report(kRefused), 1);
  ASSERT_EQ(OutFiles().size(), 1u);
  const std::string name = OutFiles()[0].filename().string();
  EXPECT_EQ(name.rfind("SMTP-0-", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 11), ".ABC123.eml") << name;

  // Clears the decode result and the hash, then points Out at a folder that does not exist. The
  // save fails, the report returns a negative status, and an event names ZUDOVI_SaveFile. The sent
  // log is read after both reports.
  pm_->hDecodeResult = 0;
  pm_->szHash[0] = '\0';
  std::filesystem::remove(OutFiles()[0]);
  pm_->params.mail_out[0] = '\0';
  CopyText(pm_->params.mail_out, home_ + "/missing/");
  EXPECT_LT(Report(kRefused), 0) << "no Out folder";
  SLN_FlushEvents(0, 1);
  const std::string log = Read(home_ + "/logs/slnsent.log");
  EXPECT_NE(log.find(std::string(",alice@peer.test,") + kPrefixRefused + "a  b,SLNNOTIF.TXT,3"), std::string::npos)
      << log;
  EXPECT_NE(Events().find("ZUDOVI_SaveFile"), std::string::npos);
}

// The sending gateway finds the confirmation of its ticket in the report:
// the library's parser reads the report, the notification attachment is
// recognised by its name and its hash reaches the store.
TEST_F(SendReportTest, ReportOfAnOpenedMessageConfirmsTheSendersTicket) {
  // Builds the engine's result text for a verified message from signer CN=Peer Gateway with hash
  // 5E17AB. The MHA_RESULT address is passed as an integer handle, and hDecodeResult is zeroed
  // right after the report so it does not keep pointing at this stack object.
  engine::DecodeFacts facts;
  facts.outcome = engine::DecodeOutcome::kVerified;
  facts.signer = "CN=Peer Gateway";
  facts.hash = "5E17AB";
  const std::string result_text = engine::DecodeResultText(facts);
  MHA_RESULT result{};
  result.pszResultText = result_text.c_str();
  pm_->hDecodeResult = reinterpret_cast<uint64_t>(&result);
  // Library S/MIME without a protection bit: the report goes as it stands.
  pm_->bFlags = kInReportAsked | kFlagLibrarySmime;
  // Unlike in the refused case, this event must stay out of an opened message's report.
  SLN_LogEvent(1, kEventWords, "must not be in the report of an opened message");
  ASSERT_EQ(Report(0), 1);
  pm_->hDecodeResult = 0;

  const GwMessage saved = Saved();
  const std::string text = NoticeOf(saved);
  EXPECT_NE(text.find(result_text), std::string::npos) << text;
  EXPECT_EQ(text.find("must not be"), std::string::npos) << text;
  ASSERT_EQ(saved.attachments.size(), 1u);
  // The sender side recognises the notice by its file name alone.
  EXPECT_TRUE(IsNotificationName(saved.attachments[0].file_name));

  // The ticket store stands in for the gateway store while PassHashDown parses the notice. It must
  // receive 5E17AB exactly once. The fixture's store is then restored because tickets is destroyed
  // at the end of the test.
  auto tickets = std::make_unique<TicketStore>();
  store::GatewayStore::SetForTesting(tickets.get());
  pmstruc sender{};
  PassHashDown(&sender, static_cast<uint32_t>(text.size()), text.data());
  EXPECT_EQ(tickets->tickets, std::vector<std::string>{"5E17AB"});
  store::GatewayStore::SetForTesting(store_.get());
}

}  // namespace
}  // namespace stz::incoming
