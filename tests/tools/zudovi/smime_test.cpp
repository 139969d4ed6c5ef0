// smime analyse tells what a code means; sign and encrypt say which
// certificate is missing or unusable.
#include "tests/tools/zudovi/tool_fixture.h"

namespace zudovi_tool_test {
namespace {

class SmimeToolTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    MakePki();
    message_ = (work_ / "m.eml").string();
    WriteFile(message_, "From: gateway1@stz.test\r\nTo: user@peer.test\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                        "Content-Type: text/plain\r\n\r\nbody\r\n");
  }
  std::string Path(const char* name) { return (work_ / name).string(); }
  std::string message_;
};

TEST_F(SmimeToolTest, AnalysePrintsTheCodeWithItsMeaning) {
  // The signed, opaque and encrypted files must exist before they can be analysed, so these steps
  // assert.
  ASSERT_EQ(Run({"smime", "sign", message_, Path("signed.eml")}).rc, 0);
  ASSERT_EQ(Run({"smime", "sign", "--opaque", message_, Path("opaque.eml")}).rc, 0);
  ASSERT_EQ(Run({"smime", "encrypt", message_, Path("encrypted.eml")}).rc, 0);
  // no-type.eml has no header at all; bad.eml claims multipart/signed with a text/plain protocol.
  WriteFile(work_ / "no-type.eml", "hello\r\n");
  WriteFile(work_ / "bad.eml", "Content-Type: multipart/signed; protocol=\"text/plain\"; micalg=sha1\r\n\r\nx\r\n");
  // Stdout is the code and then its meaning. A message that is not S/MIME still exits 0; code 32
  // and -1 exit 1. A missing file or a folder prints nothing on stdout.
  const struct {
    std::string file;
    int rc;
    const char* out;
  } kCases[] = {
      {message_, 0, "0 not S/MIME\n"},
      {Path("signed.eml"), 0, "1 multipart/signed with a detached signature\n"},
      {Path("encrypted.eml"), 0, "2 enveloped (encrypted) data\n"},
      {Path("opaque.eml"), 0, "4 opaque signed data\n"},
      {Path("no-type.eml"), 1, "32 the message has no Content-Type field\n"},
      {Path("bad.eml"), 1, "-1 malformed S/MIME content\n"},
      {Path("missing.eml"), 1, ""},
      {work_.string(), 1, ""},
  };
  for (const auto& c : kCases) {
    const ToolRun r = Run({"smime", "analyse", c.file});
    EXPECT_EQ(r.rc, c.rc) << c.file;
    EXPECT_EQ(r.out, c.out) << c.file;
  }
}

TEST_F(SmimeToolTest, EncryptNamesTheRecipientWithoutACertificate) {
  WriteFile(work_ / "two.eml", "From: gateway1@stz.test\r\nTo: user@peer.test, nobody@x.test\r\n"
                               "Cc: revoked@peer.test\r\nSubject: s\r\n\r\nbody\r\n");
  const ToolRun r = Run({"smime", "encrypt", Path("two.eml"), Path("out.eml")});
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(Contains(r.err, "no valid certificate for the recipient nobody@x.test")) << r.err;
  EXPECT_FALSE(Contains(r.err, "recipient user@peer.test")) << r.err;
  EXPECT_FALSE(fs::exists(work_ / "out.eml"));
}

TEST_F(SmimeToolTest, SigningWithOnlyAnExpiredCertificateSaysSo) {
  // With both My stores emptied the error is "no certificate"; with only an expired one it names
  // that certificate's address, serial and expiry.
  for (const char* where : {"CurrentUser", "LocalMachine"})
    for (const auto& e : fs::directory_iterator(home_ / "certs" / where / "My")) fs::remove(e.path());
  const ToolRun none = Run({"smime", "sign", message_, Path("out.eml")});
  EXPECT_EQ(none.rc, 1);
  EXPECT_TRUE(Contains(none.err, "there is no certificate in the My stores")) << none.err;

  // The certificate and its key go into one PEM file in the CurrentUser My store.
  WriteFile(home_ / "certs" / "CurrentUser" / "My" / "expired.pem",
            ReadFile(home_ / "pki" / "expired.crt") + ReadFile(home_ / "pki" / "expired.key"));
  const ToolRun r = Run({"smime", "sign", message_, Path("out.eml")});
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(Contains(r.err, "no valid certificate of the gateway to sign with")) << r.err;
  EXPECT_TRUE(Contains(r.err, "certificate of expired@peer.test (serial 1004) expired on ")) << r.err;
  EXPECT_FALSE(fs::exists(work_ / "out.eml"));
}

}  // namespace
}  // namespace zudovi_tool_test
