// Queue files as they really arrive, into the SQLite store of a receiving
// gateway (gateway2@stz.test): made by the outgoing worker of a second
// gateway, by the openssl command line, and hostile ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "incoming/delivery.h"
#include "incoming/inbox_entry.h"
#include "pipeline/engine_context.h"
#include "pipeline/pmstruc.h"
#include "platform/qncom/qncom.h"
#include "platform/store/store_database.h"
#include "platform/store/store_settings.h"
#include "stzudovi.h"
#include "testing/gateway_pair.h"
#include "testing/temp_home.h"
#include "zudovi/config.h"
#include "zudovi/frame.h"

namespace stz::incoming {
namespace {

namespace fs = std::filesystem;
using testing::QueueFile;

constexpr const char* kBodyLine = "\xCF\xF0\xE8\xE2\xE5\xF2, the first line of the body.";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every byte value, so that a single lost or changed byte shows.
std::string Blob() {
  std::string blob(3000, '\0');
  for (size_t k = 0; k < blob.size(); ++k) blob[k] = static_cast<char>(k * 7 + k / 256);
  return blob;
}

std::string Base64(const std::string& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    if ((i / 3 + 1) % 19 == 0) out += "\r\n";
  }
  return out + "\r\n";
}

// A message that gateway 1 queues: body text and one binary attachment.
store::OutgoingMessage Letter(const std::string& subject, uint32_t flags) {
  store::OutgoingMessage m;
  m.recipients = {{"SMTP", "gateway2@stz.test"}};
  m.subject = subject;
  m.body = std::string(kBodyLine) + "\r\nSecond line.\r\n";
  m.attachments = {{"data.bin", Blob(), 0}};
  m.flags = flags;
  return m;
}

// The body entity that the openssl cases sign or encrypt.
std::string InnerEntity() {
  return "Content-Type: multipart/mixed; boundary=\"inner-b\"\r\n\r\n"
         "--inner-b\r\nContent-Type: text/plain; charset=windows-1251\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
         std::string(kBodyLine) +
         "\r\nOriginal text.\r\n"
         "--inner-b\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
         "Content-Disposition: attachment; filename=\"data.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         Base64(Blob()) + "--inner-b--\r\n";
}

class RealFilesTest : public ::testing::Test {
 protected:
  // Gateway 1's files are made once: its key and a pass of its worker cost.
  static void SetUpTestSuite() {
    const struct {
      const char* subject;
      uint32_t flags;
    } modes[] = {{"engine sign", 0x2},
                 {"engine encrypt", 0x1},
                 {"engine sign+encrypt", 0x3},
                 {"library detached", 0x10002},
                 {"library opaque", 0x30002},
                 {"library encrypt", 0x10001},
                 {"library sign+encrypt", 0x10003},
                 {"library opaque+encrypt", 0x30003}};
    for (const auto& m : modes) {
      std::string error;
      std::vector<QueueFile> files = testing::SendFromGateway1({Letter(m.subject, m.flags)}, &error);
      ASSERT_EQ(files.size(), 1u) << m.subject << ": " << error;
      sent_[m.subject] = files[0];
    }
  }
  static void TearDownTestSuite() { sent_.clear(); }

  void SetUp() override {
    ZUDOVI_ClearStop();
    std::memset(&ParamsForTesting(), 0, sizeof(GwParams));
    ASSERT_EQ(testing::InstallReceivingGatewayPki(home_), 0u);
    // The sender must be the signer.
    testing::WriteGatewayRegistry(home_, "gateway2@stz.test", 0x100);
    ASSERT_EQ(ZUDOVI_Initialize(0, nullptr), 0);
    char program[] = "gateway2";
    ASSERT_EQ(ZUDOVI_ConfigLoadParams(program), 0);
    params_ = ConfigSnapshot();
    pki_ = home_ + "/pki/";
  }
  void TearDown() override {
    ZUDOVI_UnInitialize();
    ZUDOVI_ClearStop();
  }

  // One queue file through the entry processing, as the worker hands it
  // over; *pm_out receives the record afterwards.
  int32_t Process(const std::string& bytes, pmstruc* pm_out = nullptr) {
    pipeline::EngineContext ctx{};
    pipeline::OpenEngineContext(&ctx, "InDirQueue");
    EXPECT_NE(ctx.engine, 0u);
    CountThreadStarted();  // as the worker does; the close counts it ended
    auto pm = std::make_unique<pmstruc>();
    pm->params = ConfigSnapshot();
    pm->hEngine = ctx.engine;
    pm->pStore = &ctx.store;
    const int32_t status = ProcessInboxEntry(pm.get(), bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (pm_out) *pm_out = *pm;
    pipeline::CloseEngineContext(&ctx);
    return status;
  }

  std::unique_ptr<store::StoreDatabase> Db() {
    std::string error;
    auto db = store::StoreDatabase::Open(store::StoreDatabasePath(), &error);
    EXPECT_TRUE(db) << error;
    return db;
  }
  // Every received message, oldest first.
  std::vector<store::ReceivedMessage> Received() {
    auto db = Db();
    std::vector<store::EntrySummary> list;
    std::vector<store::ReceivedMessage> all;
    if (!db || !db->List(store::StoreTable::kReceived, &list)) return all;
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    for (const auto& e : list) {
      store::ReceivedMessage m;
      EXPECT_TRUE(db->LoadReceived(e.id, &m));
      all.push_back(m);
    }
    return all;
  }
  std::string Events() {
    SLN_FlushEvents(0, 1);
    return ReadAll(home_ + "/logs/events.log");
  }
  static std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The message as sent, checked field by field against what the store got.
  static void ExpectDelivered(const store::ReceivedMessage& got, const std::string& subject, uint32_t bits) {
    EXPECT_EQ(got.from.type, "SMTP");
    EXPECT_EQ(got.from.addr, "gateway1@stz.test");
    EXPECT_EQ(got.subject.value_or(""), subject);
    EXPECT_NE(got.body.value_or("").find(kBodyLine), std::string::npos) << got.body.value_or("(no body)");
    ASSERT_EQ(got.recipients.size(), 1u);
    EXPECT_EQ(got.recipients[0].addr, "gateway2@stz.test");
    EXPECT_EQ(got.flags & (kGggEncrypted | kGggSigned), bits);
    ASSERT_EQ(got.attachments.size(), 1u) << "no signature or container part is delivered as an attachment";
    EXPECT_EQ(got.attachments[0].name, "data.bin");
    EXPECT_TRUE(got.attachments[0].content == Blob()) << got.attachments[0].content.size() << " bytes";
  }

  // Runs `openssl cms ARGS` in the home; false (test failed) on an error.
  bool Cms(const std::string& args) {
    const std::string command = "cd '" + home_ + "' && openssl cms " + args + " > cms.err 2>&1";
    if (std::system(command.c_str()) == 0) return true;
    ADD_FAILURE() << command << "\n" << ReadAll(home_ + "/cms.err");
    return false;
  }
  // An S/MIME file of openssl as a queue file: the transport's envelope
  // headers in front.
  std::string Envelope(const std::string& file, const std::string& subject) {
    return "From: gateway1@stz.test\r\nTo: gateway2@stz.test\r\nSubject: " + subject + "\r\n" +
           ReadAll(home_ + "/" + file);
  }

  // Queue files that no gateway could open, by name: garbage, truncated
  // containers of gateway 1, broken S/MIME, huge header lines.
  static std::map<std::string, std::string> HostileFiles() {
    const std::string engine = sent_.at("engine sign+encrypt").bytes;
    const std::string library = sent_.at("library sign+encrypt").bytes;
    std::string garbage(64 * 1024, '\0');
    for (size_t k = 0; k < garbage.size(); ++k) garbage[k] = static_cast<char>((k * 2654435761u) >> 13);
    const std::string envelope = "From: gateway1@stz.test\r\nTo: gateway2@stz.test\r\nSubject: hostile\r\n";
    return {
        {"empty", ""},
        {"garbage", garbage},
        {"truncated-engine", engine.substr(0, engine.size() / 2)},
        {"truncated-library", library.substr(0, library.size() / 2)},
        {"no-boundary",
         envelope + "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; micalg=sha-256\r\n\r\n"
                    "--x\r\nbody\r\n--x--\r\n"},
        {"no-signature-part", envelope + "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
                                         "micalg=sha-256; boundary=\"b\"\r\n\r\n"
                                         "--b\r\nContent-Type: text/plain\r\n\r\nunsigned\r\n--b--\r\n"},
        {"not-der", envelope +
                        "Content-Type: application/pkcs7-mime; smime-type=enveloped-data; name=smime.p7m\r\n"
                        "Content-Transfer-Encoding: base64\r\n\r\n" +
                        Base64(garbage.substr(0, 4000))},
        {"huge-line", std::string(4 * 1024 * 1024, 'H')},
        {"huge-header", envelope + "X-Long: " + std::string(4 * 1024 * 1024, 'h') +
                            "\r\nContent-Type: application/pkcs7-mime; smime-type=signed-data\r\n\r\nAAAA\r\n"},
    };
  }

  static inline std::map<std::string, QueueFile> sent_;
  testing::TempHome temp_;
  std::string home_ = temp_.path();
  std::string pki_;
  GwParams params_{};
};

bool HaveOpenssl() { return std::system("openssl version > /dev/null 2>&1") == 0; }

// Each protection of gateway 1's outgoing worker is opened at gateway 2 and
// delivered with its protection bits, every field intact; an engine
// message carries its hash to the record.
TEST_F(RealFilesTest, SecondGatewaysQueueFilesAreDeliveredIntact) {
  const struct {
    const char* subject;
    uint32_t bits;
    bool hash;
  } cases[] = {{"engine sign", kGggSigned, true},
               {"engine encrypt", kGggEncrypted, true},
               {"engine sign+encrypt", kGggSigned | kGggEncrypted, true},
               {"library detached", kGggSigned, false},
               {"library opaque", kGggSigned, false},
               {"library encrypt", kGggEncrypted, false},
               {"library sign+encrypt", kGggSigned | kGggEncrypted, false},
               {"library opaque+encrypt", kGggSigned | kGggEncrypted, false}};
  size_t delivered = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subject);
    const QueueFile& file = sent_.at(c.subject);
    auto pm = std::make_unique<pmstruc>();
    ASSERT_EQ(Process(file.bytes, pm.get()), 0) << Events();
    EXPECT_EQ(pm->bFlags & 3, c.bits);
    const std::vector<store::ReceivedMessage> got = Received();
    ASSERT_EQ(got.size(), ++delivered);
    ExpectDelivered(got.back(), c.subject, c.bits);
    if (c.hash) {
      EXPECT_EQ(std::string(pm->szFileHash).size(), 64u);
      EXPECT_NE(file.name.find(std::string(".") + pm->szFileHash + "."), std::string::npos) << file.name;
      EXPECT_EQ(got.back().hash, pm->szFileHash);
    }
  }
}

// What the openssl command line makes, with the receiving gateway's
// certificate and a signer of the test PKI: each is delivered with its
// bits; changed after signing, or enveloped for someone else, it is refused.
TEST_F(RealFilesTest, OpensslMessagesAreDeliveredAndTamperedOnesRefused) {
  if (!HaveOpenssl()) GTEST_SKIP() << "the openssl command is not installed";
  WriteAll(home_ + "/inner.txt", InnerEntity());
  const std::string sign = "-sign -signer " + pki_ + "gw1.crt -inkey " + pki_ + "gw1.key -crlfeol ";
  const std::string encrypt = "-encrypt -aes256 -crlfeol ";
  const std::string gw2 = pki_ + "gw2.crt";
  // Changes the signed text after signing, in place (same length, so
  // that the DER of an opaque signature stays well formed).
  auto tamper = [&](const std::string& file) {
    std::string bytes = ReadAll(home_ + "/" + file);
    const size_t at = bytes.find("Original");
    ASSERT_NE(at, std::string::npos) << file;
    bytes.replace(at, 8, "Modified");
    WriteAll(home_ + "/" + file, bytes);
  };
  struct Case {
    const char* name;
    uint32_t bits;
    std::function<bool(bool tampered)> make;  // writes out.eml
  };
  const std::vector<Case> cases = {
      {"detached", kGggSigned,
       [&](bool t) {
         if (!Cms(sign + "-in inner.txt -out out.eml")) return false;
         if (t) tamper("out.eml");
         return true;
       }},
      {"opaque", kGggSigned,
       [&](bool t) {
         if (!Cms(sign + "-nodetach -outform DER -in inner.txt -out signed.der")) return false;
         if (t) tamper("signed.der");
         return Cms("-cmsout -inform DER -in signed.der -outform SMIME -crlfeol -out out.eml");
       }},
      {"encrypted", kGggEncrypted,
       [&](bool t) { return Cms(encrypt + "-in inner.txt -out out.eml " + (t ? pki_ + "user.crt" : gw2)); }},
      {"signed then encrypted", kGggSigned | kGggEncrypted,
       [&](bool t) {
         if (!Cms(sign + "-in inner.txt -out signed.eml")) return false;
         if (t) tamper("signed.eml");
         return Cms(encrypt + "-in signed.eml -out out.eml " + gw2);
       }},
      {"opaque signed then encrypted", kGggSigned | kGggEncrypted,
       [&](bool t) {
         if (!Cms(sign + "-nodetach -outform DER -in inner.txt -out signed.der")) return false;
         if (t) tamper("signed.der");
         return Cms("-cmsout -inform DER -in signed.der -outform SMIME -crlfeol -out signed.eml") &&
                Cms(encrypt + "-in signed.eml -out out.eml " + gw2);
       }},
  };
  size_t delivered = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.make(false));
    auto pm = std::make_unique<pmstruc>();
    ASSERT_EQ(Process(Envelope("out.eml", c.name), pm.get()), 0) << Events();
    EXPECT_EQ(pm->bFlags & 3, c.bits);
    std::vector<store::ReceivedMessage> got = Received();
    ASSERT_EQ(got.size(), ++delivered);
    ExpectDelivered(got.back(), c.name, c.bits);

    ASSERT_TRUE(c.make(true));
    const int32_t status = Process(Envelope("out.eml", c.name));
    EXPECT_LT(status, 0);
    EXPECT_NE(status, kStatusStopped);
    EXPECT_EQ(Received().size(), delivered) << "a tampered message is never delivered";
  }
  EXPECT_NE(Events().find(" E0020006 "), std::string::npos);
}

// Each hostile file is refused with an event, nothing of it delivered.
TEST_F(RealFilesTest, HostileFilesAreRefused) {
  size_t refusals = 0;
  for (const auto& [name, bytes] : HostileFiles()) {
    SCOPED_TRACE(name);
    const int32_t status = Process(bytes);
    EXPECT_LT(status, 0);
    EXPECT_NE(status, kStatusStopped);
    const std::string events = Events();
    size_t count = 0;
    for (size_t at = events.find(" E0020006 "); at != std::string::npos; at = events.find(" E0020006 ", at + 1))
      ++count;
    EXPECT_EQ(count, ++refusals) << "one \"could not be delivered\" event per file";
  }
  EXPECT_TRUE(Received().empty());
}

// Hostile queue files next to good ones in In: the worker files each bad
// one into In/Bad with an event and goes on; the good ones reach Trash
// under their hash and the store once each.
TEST_F(RealFilesTest, WorkerFilesHostileInputAsBadAndGoesOn) {
  const std::map<std::string, std::string> hostile = HostileFiles();
  const std::string engine = sent_.at("engine sign+encrypt").bytes;
  const std::string library = sent_.at("library sign+encrypt").bytes;
  const std::string in = params_.mail_in;
  fs::create_directories(in);
  // Names in the shape of the transport's, interleaved with the good ones.
  for (const auto& [name, bytes] : hostile) WriteAll(in + "m-" + name + ".eml", bytes);
  WriteAll(in + "a-engine.x.eml", engine);
  WriteAll(in + "z-library.eml", library);
  ASSERT_TRUE(testing::RunIncomingWorkerUntilIdle(in));

  EXPECT_TRUE(Names(in).empty());
  std::vector<std::string> bad = Names(params_.mail_in_bad);
  std::vector<std::string> expected_bad;
  for (const auto& [name, bytes] : hostile) expected_bad.push_back("m-" + name + ".eml");
  EXPECT_EQ(bad, expected_bad);
  for (const auto& [name, bytes] : hostile)
    EXPECT_TRUE(ReadAll(params_.mail_in_bad + ("m-" + name + ".eml")) == bytes) << name << " is kept as it came";

  const std::vector<store::ReceivedMessage> got = Received();  // in the order of the names
  ASSERT_EQ(got.size(), 2u);
  ExpectDelivered(got[0], "engine sign+encrypt", kGggSigned | kGggEncrypted);
  ExpectDelivered(got[1], "library sign+encrypt", kGggSigned | kGggEncrypted);
  ASSERT_EQ(got[0].hash.size(), 64u);
  EXPECT_EQ(Names(params_.mail_trash), (std::vector<std::string>{"a-engine." + got[0].hash + ".eml", "z-library.eml"}));

  const std::string events = Events();
  for (const auto& [name, bytes] : hostile)
    EXPECT_NE(events.find("m-" + name + ".eml"), std::string::npos) << name << " is named in an event";
}

}  // namespace
}  // namespace stz::incoming
