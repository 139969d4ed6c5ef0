// The other side of the wire is the openssl command-line tool: what we make
// it must accept, what it makes we must accept or refuse for the right reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "smime/content_analysis.h"
#include "smime/sign_encrypt.h"
#include "smime/verify_decrypt.h"
#include "tests/smime/smime_fixture.h"

namespace {

using stz::mime::MimeString;
using stz_test::Mime;
using stz_test::PlainMessage;
using stz_test::Shell;
using stz_test::TestPki;
using stz_test::ToCrlf;

// The double and trailing spaces must come through signing and verifying unchanged, and the tests
// search for them byte for byte.
const std::string kContent = "Content-Type: text/plain; charset=us-ascii\r\n\r\nFrom the peer,  with spaces  \r\nbye\r\n";

class PeerTest : public ::testing::Test {
 protected:
  // Each test works in a peer folder under the default home and starts from a fresh content.txt
  // holding kContent.
  void SetUp() override {
    TestPki::UseHome();
    dir_ = TestPki::Home() + "/peer";
    std::filesystem::create_directories(dir_);
    TestPki::WriteFile(File("content.txt"), kContent);
  }
  std::string File(const std::string& name) const { return dir_ + "/" + name; }
  std::string Pki(const std::string& name) const { return TestPki::Pki(name); }
  // Runs openssl with the arguments; the output file is read back with
  // CRLF line ends, as mail carries it.
  // recipients: the certificates that end the command line.
  std::string OpenSsl(const std::string& args, const std::string& out_name, const std::string& recipients = "") {
    // The old output is removed first, so a failed command cannot leave a stale file to be read
    // back as the result of this run.
    std::filesystem::remove(File(out_name));
    EXPECT_EQ(Shell("openssl " + args + " -out " + File(out_name) + " " + recipients), 0) << args;
    return ToCrlf(TestPki::ReadFile(File(out_name)));
  }
  // Signs content.txt with the party's certificate and key. Without -nodetach the result is a
  // detached multipart signature whose first part is the plain text.
  std::string SignedBy(const std::string& party, const std::string& extra = "") {
    return OpenSsl("smime -sign -in " + File("content.txt") + " -signer " + Pki(party + ".crt") + " -inkey " +
                       Pki(party + ".key") + " -from " + party + "@peer.test -subject signed " + extra,
                   "signed-" + party + ".eml");
  }
  // Chooses the verifier by kind: 1 goes to the multipart verifier and every other kind to the
  // opaque one. Both buffers are freed before returning, so the email is copied out first, and
  // only when verification succeeded.
  bool VerifyAny(const std::string& text, uint32_t* reason, MimeString* out, std::string* email = nullptr) {
    QSM_BUFFER issuer, mail;
    int32_t kind = QSM_AnalyseContent(Mime(text));
    bool ok = kind == 1 ? QSM_VerifyMultipartSignedEx(Mime(text), out, &issuer, &mail, reason)
                        : QSM_VerifyOpaqueSignedEx(Mime(text), out, &issuer, &mail, reason);
    if (ok && email) *email = mail.pbData;
    std::free(issuer.pbData);
    std::free(mail.pbData);
    return ok;
  }
  std::string dir_;
};

TEST_F(PeerTest, OpenSslAcceptsWhatWeSignAndEncrypt) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the openssl command-line program, which the Windows build does not have";
#else
  MimeString out;
  // Our detached and opaque signatures must both verify with openssl against the CA chain, and the
  // verified text must keep its trailing spaces.
  ASSERT_EQ(QSM_SignMultipart(Mime(PlainMessage()), &out), 1);
  TestPki::WriteFile(File("ours-detached.eml"), out.ToStdString());
  ASSERT_EQ(QSM_SignOpaque(Mime(PlainMessage()), &out), 1);
  TestPki::WriteFile(File("ours-opaque.eml"), out.ToStdString());
  for (const char* name : {"ours-detached.eml", "ours-opaque.eml"}) {
    EXPECT_EQ(Shell("openssl smime -verify -in " + File(name) + " -CAfile " + Pki("ca-chain.crt") + " -out " +
                    File("verified.txt")),
              0)
        << name;
    EXPECT_NE(TestPki::ReadFile(File("verified.txt")).find("Line one with trailing spaces   "), std::string::npos);
  }
  const std::string to_user = ToCrlf("From: gateway1@stz.test\nTo: user@peer.test\nSubject: x\n") + kContent;
  // The message is encrypted to user, and openssl decrypts it with user's key. The result equals
  // kContent exactly, so the outer From, To and Subject headers are not part of the encrypted
  // content.
  ASSERT_EQ(QSM_Encrypt(Mime(to_user), &out), 1);
  TestPki::WriteFile(File("ours-encrypted.eml"), out.ToStdString());
  std::string plain = OpenSsl("smime -decrypt -in " + File("ours-encrypted.eml") + " -recip " + Pki("user.crt") +
                                  " -inkey " + Pki("user.key"),
                              "decrypted.txt");
  EXPECT_EQ(plain, kContent);
#endif
}

TEST_F(PeerTest, WeVerifyWhatOpenSslSigns) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the openssl command-line program, which the Windows build does not have";
#else
  // Detached signatures, from smime or cms, are expected as kind 1 and -nodetach ones as kind 4.
  // The cms cases also vary the digest, and one drops the signed attributes.
  struct Case {
    const char* tool_args;
    int32_t kind;
  } cases[] = {
      {"smime -sign", 1},
      {"smime -sign -nodetach", 4},
      {"cms -sign -md sha256", 1},
      {"cms -sign -nodetach -noattr -md sha1", 4},
  };
  for (const auto& c : cases) {
    std::string text = OpenSsl(std::string(c.tool_args) + " -in " + File("content.txt") + " -signer " +
                                   Pki("gw2.crt") + " -inkey " + Pki("gw2.key") + " -subject peer",
                               "peer-signed.eml");
    EXPECT_EQ(QSM_AnalyseContent(Mime(text)), c.kind) << c.tool_args;
    MimeString out;
    uint32_t reason = 0;
    std::string email;
    ASSERT_TRUE(VerifyAny(text, &reason, &out, &email)) << c.tool_args;
    // The signer's email comes from gw2's certificate, and the verified output keeps the Subject
    // header and the spaced body.
    EXPECT_EQ(email, stz::crypto::kTestGateway2Email);
    EXPECT_NE(out.ToStdString().find("Subject: peer\r\n"), std::string::npos);
    EXPECT_NE(out.ToStdString().find("\r\n\r\nFrom the peer,  with spaces  \r\nbye\r\n"), std::string::npos)
        << out.ToStdString();
  }
#endif
}

TEST_F(PeerTest, WeDecryptWhatOpenSslEncrypts) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the openssl command-line program, which the Windows build does not have";
#else
  // Each cipher's envelope is made for gw1, whose certificate ends the command line as the
  // recipient, and it must analyse as kind 2 and decrypt.
  for (const char* args : {"smime -encrypt -des3", "smime -encrypt -aes128", "smime -encrypt -aes256",
                           "cms -encrypt -aes-256-cbc"}) {
    std::string text = OpenSsl(std::string(args) + " -in " + File("content.txt") + " -subject enc",
                               "peer-encrypted.eml", Pki("gw1.crt"));
    EXPECT_EQ(QSM_AnalyseContent(Mime(text)), 2) << args;
    MimeString out;
    uint32_t reason = 0;
    ASSERT_TRUE(QSM_DecryptMessage(Mime(text), &out, &reason)) << args;
    EXPECT_NE(out.ToStdString().find("Subject: enc\r\n"), std::string::npos);
    EXPECT_NE(out.ToStdString().find("Content-Type: text/plain; charset=us-ascii\r\n"), std::string::npos);
  }
#endif
}

TEST_F(PeerTest, SignedThenEncrypted) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the openssl command-line program, which the Windows build does not have";
#else
  // The inner message is opaque-signed by gw2 and then encrypted whole to gw1. After decryption it
  // analyses as kind 4 and verifies with gw2's email.
  OpenSsl("smime -sign -nodetach -in " + File("content.txt") + " -signer " + Pki("gw2.crt") + " -inkey " +
              Pki("gw2.key"),
          "inner.eml");
  std::string text = OpenSsl("smime -encrypt -des3 -in " + File("inner.eml") + " -subject both", "both.eml",
                             Pki("gw1.crt"));
  MimeString decrypted, verified;
  uint32_t reason = 0;
  ASSERT_TRUE(QSM_DecryptMessage(Mime(text), &decrypted, &reason));
  ASSERT_EQ(QSM_AnalyseContent(decrypted), 4);
  std::string email;
  ASSERT_TRUE(VerifyAny(decrypted.ToStdString(), &reason, &verified, &email));
  EXPECT_EQ(email, stz::crypto::kTestGateway2Email);
  EXPECT_NE(verified.ToStdString().find("Subject: both\r\n"), std::string::npos);
#endif
}

TEST_F(PeerTest, RefusedSigners) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the openssl command-line program, which the Windows build does not have";
#else
  // A signer outside our trust: a self-made certificate.
  ASSERT_EQ(Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=Stranger/emailAddress=st@else.test"
                  " -keyout " + Pki("stranger.key") + " -out " + Pki("stranger.crt")),
            0);
  // Each refused signer must give reason 1, leave out untouched and leave its chain error in
  // QSM_LastChainErrorStatus: 0x1 for expired, 0x4 for revoked and 0x20 for the self-made
  // stranger.
  struct Case {
    const char* signer;
    uint32_t chain_error;
  } cases[] = {{"expired", 0x1}, {"revoked", 0x4}, {"stranger", 0x20}};
  for (const auto& c : cases) {
    MimeString out("untouched");
    uint32_t reason = 0;
    EXPECT_FALSE(VerifyAny(SignedBy(c.signer), &reason, &out)) << c.signer;
    EXPECT_EQ(reason, 1u) << c.signer;
    EXPECT_EQ(QSM_LastChainErrorStatus(), c.chain_error) << c.signer;
    EXPECT_EQ(out.ToStdString(), "untouched");
  }
  // A changed first part: the signature fails, the chain is not the reason.
  std::string tampered = SignedBy("gw2");
  // The detached signature leaves the text in clear, so changing one letter of it breaks the
  // signature while the chain stays valid, and the reason is 0 instead of 1.
  size_t at = tampered.find("with spaces");
  ASSERT_NE(at, std::string::npos);
  tampered[at] = 'W';
  MimeString out;
  uint32_t reason = 0;
  EXPECT_FALSE(VerifyAny(tampered, &reason, &out));
  EXPECT_EQ(reason, 0u);
#endif
}

}  // namespace
