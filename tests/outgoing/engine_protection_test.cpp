// Messages protected by the engine: the queue file carries the container,
// its name and the store carry the message hash, and the other gateway
// opens it with the tool.
#include <cstring>

#include "pipeline/crypto_process.h"
#include "outgoing/send_letter.h"
#include "platform/engine/local_engine.h"
#include "testing/scripted_engine.h"
#include "tests/outgoing/outgoing_fixture.h"

namespace stz::outgoing_test {
namespace {

using engine::EngineOp;

// The local engine, with the hash it hands back and the mode it was given
// open to the test.
class WatchedEngine : public engine::ScriptedEngine {
 public:
  explicit WatchedEngine(engine::SecureEngine* inner) : ScriptedEngine(inner) {}
  // Records the mode of the last EncodeInit so that ModeWord can compare it.
  uint32_t EncodeInit(uint64_t h, uint32_t m) override {
    mode = m;
    return ScriptedEngine::EncodeInit(h, m);
  }
  // After a successful EncodeFinal, it can replace the result's hash with any test string. It
  // copies at most 128 bytes and sets cbHash to the string's full length.
  uint32_t EncodeFinal(uint64_t h, MHA_SMIME** result) override {
    uint32_t r = ScriptedEngine::EncodeFinal(h, result);
    if (r == 0 && replace_hash) {
      std::memcpy((*result)->szHash, hash.data(), std::min<size_t>(hash.size(), 128));
      (*result)->cbHash = static_cast<uint32_t>(hash.size());
    }
    return r;
  }
  uint32_t mode = 0;
  bool replace_hash = false;
  std::string hash;
};

class EngineProtectionTest : public OutgoingTest {
 protected:
  // The test PKI is installed before Start. The watched engine is installed next, then the context
  // and files handle are opened, and finally the record is bound to the engine handle.
  void SetUp() override {
    OutgoingTest::SetUp();
    InstallTestPki();
    Start();
    engine_ = std::make_unique<WatchedEngine>(&local_);
    engine::SecureEngine::SetForTesting(engine_.get());
    ASSERT_EQ(MHA_create_context(&handle_), 0u);
    ASSERT_EQ(SGW_init_get_files(&ctx_), 0u);
    pm_ = Record(&ctx_);
    pm_->hEngine = handle_;
  }
  // Teardown undoes SetUp in reverse order, removing the engine override before the fixture's own
  // teardown.
  void TearDown() override {
    SGW_deinit_get_files(&ctx_);
    MHA_close_context(handle_);
    engine::SecureEngine::SetForTesting(nullptr);
    OutgoingTest::TearDown();
  }
  int32_t SendOne() {
    // The record is reused across sends, so its hash is cleared first. Each check then sees only
    // what this send produced.
    pm_->szHash[0] = '\0';
    return outgoing::SendLetter(pm_.get(), pm_->params.mail_out, &ctx_);
  }
  // A message for the other gateway, whose certificate the address book holds.
  static store::OutgoingMessage ToGateway2(const std::string& subject, uint32_t flags) {
    store::OutgoingMessage m = Message(subject, flags);
    m.recipients = {{"SMTP", "gateway2@stz.test"}};
    return m;
  }

  engine::LocalEngine local_;
  std::unique_ptr<WatchedEngine> engine_;
  uint64_t handle_ = 0;
  SGW_CONTEXT ctx_{};
  std::unique_ptr<pmstruc> pm_;
};

TEST_F(EngineProtectionTest, OtherGatewayOpensEveryModeInTheOrderOfTheWalk) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the tool through a POSIX shell command line";
#endif
  // The other gateway: gateway2's key only.
  const std::string other = home_ + "/other";
  std::filesystem::create_directories(other);
  std::filesystem::copy(home_ + "/certs", other + "/certs", std::filesystem::copy_options::recursive);
  std::filesystem::remove_all(other + "/certs/CurrentUser/My");
  const char* build = std::getenv("STZ_BUILD_DIR");
  const std::string tool = std::string(build ? build : "build") + "/zudovi";

  // The test runs each protection mode on its own: signed, encrypted, and both. Out is emptied
  // first so that exactly one file belongs to this send.
  for (uint32_t flags : {kOutSign, kOutEncrypt, kOutSign | kOutEncrypt}) {
    SCOPED_TRACE(flags);
    for (const std::string& f : OutFiles()) std::filesystem::remove(OutDir() + f);
    int64_t id = Enqueue(ToGateway2("engine", flags));
    ASSERT_EQ(SendOne(), 0);
    const store::SentState state = StateOf(id);
    EXPECT_EQ(state.outcome, 0u);
    ASSERT_EQ(state.hash.size(), 64u);
    ASSERT_EQ(OutFiles().size(), 1u);
    const std::string name = OutFiles()[0];
    // The suffix is 69 characters: one dot, the 64-character hash, then ".eml".
    EXPECT_EQ(name.substr(name.size() - 69), "." + state.hash + ".eml");
    EXPECT_NE(SentLog().find(state.hash + ",gateway2@stz.test,engine,report.bin,"), std::string::npos) << SentLog();
    EXPECT_NE(ReadAll(OutDir() + name).find("sln$vlzh.qnt"), std::string::npos);

    std::string said;
    ASSERT_EQ(RunCommand("STZUDOVI_HOME=" + other + " " + tool + " engine unpack '" + OutDir() + name + "'", &said), 0)
        << said;
    const char* order[] = {"BEGIN_MAIN_MESSAGE", "FROM SMTP", "TO SMTP", "SUBJECT engine", "DATE", "BODY",
                           "ATTACHMENT report.bin (4 bytes)", "END_MAIN_MESSAGE"};
    // Each search starts where the previous item was found, so the items must appear in this order
    // in the tool's output.
    size_t at = 0;
    for (const char* item : order) {
      at = said.find(item, at);
      ASSERT_NE(at, std::string::npos) << item << " in\n" << said;
    }
  }
}

TEST_F(EngineProtectionTest, EngineRefusalIsOutcomeTwoAndEndsThePass) {
  int64_t id = Enqueue(ToGateway2("refused", kOutSign));
  // EncodeInit fails, so the send returns kStatusRefused, the store records outcome 2, no file
  // reaches Out, and the event log names MHA_encode_init.
  engine_->Fail(EngineOp::kEncodeInit, 0xE0030001u);
  EXPECT_EQ(SendOne(), kStatusRefused);
  EXPECT_EQ(StateOf(id).outcome, 2u);
  EXPECT_TRUE(OutFiles().empty());
  EXPECT_NE(Events().find("MHA_encode_init"), std::string::npos);
}

// The hash names a file and goes to the store: a plain word or nothing.
TEST_F(EngineProtectionTest, OnlyAPlainHashIsTaken) {
  // Only a plain word is taken: "../../x" and "A B" are dropped. 127 characters are accepted and
  // 128 are refused. An empty hash gives no hash at all.
  struct Case {
    std::string hash;
    std::string taken;
  } cases[] = {{"ab12CD", "ab12CD"},   {"", ""},       {"../../x", ""}, {"A B", ""},
               {std::string(127, 'F'), std::string(127, 'F')}, {std::string(128, 'F'), ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hash);
    for (const std::string& f : OutFiles()) std::filesystem::remove(OutDir() + f);
    engine_->replace_hash = true;
    engine_->hash = c.hash;
    int64_t id = Enqueue(ToGateway2("hash", kOutSign));
    ASSERT_EQ(SendOne(), 0);
    std::string upper = c.taken;
    // The store keeps the hash in upper case, so "ab12CD" is stored as "AB12CD", while the file
    // name keeps the original case.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(StateOf(id).hash, upper);
    ASSERT_EQ(OutFiles().size(), 1u);
    const std::string name = OutFiles()[0];
    EXPECT_EQ(name.find('/'), std::string::npos);
    if (!c.taken.empty()) {
      EXPECT_NE(name.find("." + c.taken + ".eml"), std::string::npos) << name;
    } else {
      // A dropped hash leaves only the dot of ".eml" in the file name.
      EXPECT_EQ(std::count(name.begin(), name.end(), '.'), 1) << name;
    }
  }
}

// With sign and encrypt, output 0x4 and notify 0x1, the expected mode is 0xF. Passing no_notify=1
// gives 0x7, which differs only in 0x8. Sign alone gives 2.
TEST_F(EngineProtectionTest, ModeWord) {
  struct Case {
    uint32_t flags, output, notify, no_notify, mode;
  } cases[] = {{kOutSign, 0, 0, 0, 2},
               {kOutSign | kOutEncrypt, 0x4, 0x1, 0, 0xF},
               {kOutSign | kOutEncrypt, 0x4, 0x1, 1, 0x7},
               {kOutEncrypt | kOutOpaque, 0, 0x1, 0, 0x9}};
  for (const Case& c : cases) {
    mime::MimeMessage message(mime::MimeString("From: a@x.test\r\nTo: gateway2@stz.test\r\n\r\nx\r\n"), nullptr);
    message.Parse();
    pm_->bFlags = c.flags;
    pm_->dwOutputMessageFlags = c.output;
    pm_->dwNotifyFlags = c.notify;
    mime::MimeString out;
    ASSERT_EQ(pipeline::CryptoProcessReport(pm_.get(), message, &out, c.no_notify), 0);
    EXPECT_EQ(engine_->mode, c.mode);
    // no_notify changes only the mode word, not pm_->dwNotifyFlags.
    EXPECT_EQ(pm_->dwNotifyFlags, c.notify);  // the caller's record keeps its flags
    EXPECT_NE(out.View().find("sln$vlzh.qnt"), std::string::npos);
  }
}

}  // namespace
}  // namespace stz::outgoing_test
