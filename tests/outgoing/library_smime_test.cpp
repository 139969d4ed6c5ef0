// Messages protected by the library's own S/MIME, checked by openssl as the
// receiving side would.
#include "outgoing/send_letter.h"

#include "tests/outgoing/outgoing_fixture.h"

namespace stz::outgoing_test {
namespace {

// Fixture for sending one queued message per pass through outgoing::SendLetter with the test PKI
// installed.
class LibrarySmimeTest : public OutgoingTest {
 protected:
  void SetUp() override {
    OutgoingTest::SetUp();
    // The certificate stores are copied into the home before Start loads the configuration.
    InstallTestPki();
    Start();
    ASSERT_EQ(SGW_init_get_files(&ctx_), 0u);
    // The pass record points at ctx_, so ctx_ must be initialised before Record is called and
    // outlive pm_.
    pm_ = Record(&ctx_);
  }
  void TearDown() override {
    SGW_deinit_get_files(&ctx_);
    OutgoingTest::TearDown();
  }
  // Each call runs one sending pass, using the record's configured mail_out and the shared
  // context.
  int32_t SendOne() { return outgoing::SendLetter(pm_.get(), pm_->params.mail_out, &ctx_); }

  SGW_CONTEXT ctx_{};
  std::unique_ptr<pmstruc> pm_;
};

TEST_F(LibrarySmimeTest, EveryModeOpensWithOpenssl) {
#ifdef _WIN32
  // The skip is unconditional on Windows because every case below shells out to openssl.
  GTEST_SKIP() << "runs the openssl command-line program, which the Windows build does not have";
#endif
  struct Case {
    uint32_t flags;
    const char* content_type;
    bool encrypted;
    bool signed_;
  } cases[] = {
      {0x10000, "multipart/Mixed", false, false},
      {0x10002, "multipart/signed", false, true},
      {0x30002, "signed-data", false, true},
      {0x10001, "enveloped-data", true, false},
      {0x10003, "enveloped-data", true, true},
      {0x30003, "enveloped-data", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // The Out folder is emptied first so the single file checked below is the one this case
    // produced.
    for (const std::string& f : OutFiles()) std::filesystem::remove(OutDir() + f);
    int64_t id = Enqueue(Message("protected", c.flags));
    ASSERT_EQ(SendOne(), 0);
    EXPECT_EQ(StateOf(id).outcome, 0u);
    ASSERT_EQ(OutFiles().size(), 1u);
    std::string file = OutDir() + OutFiles()[0];
    std::string text = ReadAll(file);
    // Only the first 400 characters are printed on failure, enough to show the headers.
    EXPECT_NE(text.find(c.content_type), std::string::npos) << text.substr(0, 400);
    std::string inner = file;
    if (c.encrypted) {
      // Encrypted output is decrypted with the user's key into a separate file, which then becomes
      // the text to verify or inspect.
      inner = home_ + "/decrypted.eml";
      ASSERT_EQ(RunCommand("openssl smime -decrypt -in '" + file + "' -recip " + pki_ + "user.crt -inkey " + pki_ +
                      "user.key -out '" + inner + "'"),
                0);
    }
    if (c.signed_) {
      std::string said;
      // The signature is checked against the test chain, and the extracted content replaces inner
      // for the final check.
      EXPECT_EQ(RunCommand("openssl smime -verify -in '" + inner + "' -CAfile " + pki_ + "ca-chain.crt -out " + home_ +
                          "/content.eml",
                      &said),
                0)
          << said;
      inner = home_ + "/content.eml";
    }
    // Whatever the flags, the innermost text must still name the attachment.
    EXPECT_NE(ReadAll(inner).find("report.bin"), std::string::npos);
  }
}

// A message the library cannot protect is never saved and never reported
// sent; the pass goes on with the next one.
TEST_F(LibrarySmimeTest, FailedProtectionFailsThatMessageOnly) {
  store::OutgoingMessage m = Message("nobody has a certificate", 0x10001);
  // This recipient has no certificate in the test stores, so encrypting for it cannot succeed.
  m.recipients = {{"SMTP", "nobody@nowhere.test"}};
  int64_t a = Enqueue(m);
  int64_t b = Enqueue(Message("fine", 0x10001));
  // Two passes, one per queued message: the failed message still lets each pass return 0.
  EXPECT_EQ(SendOne(), 0);
  EXPECT_EQ(SendOne(), 0);
  // Only the first message is marked with outcome 1; the second keeps 0, and just one file reaches
  // Out.
  EXPECT_EQ(StateOf(a).outcome, 1u);
  EXPECT_EQ(StateOf(b).outcome, 0u);
  EXPECT_EQ(OutFiles().size(), 1u);
  std::string log = SentLog();
  EXPECT_NE(log.find("E0020004"), std::string::npos) << log;
  EXPECT_NE(Events().find("QSM_Encrypt"), std::string::npos);
}

}  // namespace
}  // namespace stz::outgoing_test
