/*
 * Checks the reverse routines QSM_VerifyMultipartSignedEx, QSM_VerifyOpaqueSignedEx and
 * QSM_DecryptMessage. Their input is made by the signing and encryption routines, sometimes with
 * one spot altered. Verification fills QSM_BUFFER structures with the signer's issuer and e-mail,
 * and Buffers frees them. The tests fix what the rebuilt message takes from the outer headers and
 * what it takes from the signed content, and which alterations break a signature. They also
 * require that failures leave the output untouched with reason 0, except for an own certificate
 * that has expired. Further cases cover calls from several threads and malformed input.
 */
#include "smime/verify_decrypt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/crypto/cms.h"
#include "smime/qsm_mime.h"
#include "smime/sign_encrypt.h"
#include "tests/smime/smime_fixture.h"

namespace {

using stz::mime::MimeString;
using stz_test::Mime;
using stz_test::PlainMessage;
using stz_test::QsmLines;
using stz_test::TestPki;
using stz_test::ToCrlf;

// Frees the issuer and e-mail pbData that the verify calls fill, with std::free, when the test
// leaves scope.
struct Buffers {
  QSM_BUFFER issuer, email;
  ~Buffers() {
    std::free(issuer.pbData);
    std::free(email.pbData);
  }
};

// Records a non-fatal failure when QSM_SignMultipart does not return 1, and returns whatever text
// it produced.
std::string SignedMultipart(const std::string& input) {
  MimeString out;
  EXPECT_EQ(QSM_SignMultipart(Mime(input), &out), 1);
  return out.ToStdString();
}

// Replaces only the first occurrence; a missing pattern records a failure and returns the text
// unchanged, so a stale pattern cannot pass as an altered case.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Verification removes the multipart/signed wrapper, keeps outer fields such as Subject, and takes
// Content-Type and the transfer encoding from the signed content, body bytes and trailing spaces
// intact.
TEST(VerifyMultipartTest, ResultKeepsOuterFieldsAndTakesTheContentsOnes) {
  TestPki::UseHome();
  const std::string signed_text = SignedMultipart(PlainMessage());
  MimeString out;
  Buffers b;
  uint32_t reason = 0;
  ASSERT_TRUE(QSM_VerifyMultipartSignedEx(Mime(signed_text), &out, &b.issuer, &b.email, &reason));
  EXPECT_STREQ(b.email.pbData, "gateway1@stz.test");
  EXPECT_STREQ(b.issuer.pbData, "CN=STZ Test Intermediate, O=stzudovi test, C=RU");
  const std::string text = out.ToStdString();
  EXPECT_NE(text.find("Subject: quarterly report\r\n"), std::string::npos);
  EXPECT_NE(text.find("Content-Type: text/plain; charset=\"windows-1251\"; format=flowed\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Content-Transfer-Encoding: quoted-printable\r\n"), std::string::npos);
  EXPECT_EQ(text.find("multipart/signed"), std::string::npos);
  EXPECT_NE(text.find("\r\n\r\nLine one with trailing spaces   \r\n=C7"), std::string::npos) << text;
}

TEST(VerifyMultipartTest, ExactBytesOfTheFirstPartAndTheSignatureEncoding) {
  TestPki::UseHome();
  const std::string good = SignedMultipart(PlainMessage());
  // Changing a letter or the trailing spaces of the first part breaks the signature, while an
  // upper-case BASE64 on the signature part, the first base64 in the text, still decodes. The last
  // case cuts the text at the boundary line found by rfind before the signature part's
  // Content-Type, dropping that part.
  struct Case {
    std::string text;
    bool verifies;
  } cases[] = {
      {Replace(good, "Line one", "Line One"), false},
      {Replace(good, "trailing spaces   \r\n", "trailing spaces\r\n"), false},
      {Replace(good, "Content-Transfer-Encoding: base64", "Content-Transfer-Encoding: BASE64"), true},
      // One part only: the signature part gone.
      {good.substr(0, good.rfind("--------------Boundary", good.rfind("Content-Type: application/pkcs7-signature"))),
       false},
  };
  for (const auto& c : cases) {
    MimeString out("untouched");
    Buffers b;
    uint32_t reason = 0;
    EXPECT_EQ(QSM_VerifyMultipartSignedEx(Mime(c.text), &out, &b.issuer, &b.email, &reason), c.verifies);
    // Reason stays 0 whether these cases pass or fail.
    EXPECT_EQ(reason, 0u);
    if (!c.verifies) {
      EXPECT_EQ(out.ToStdString(), "untouched");
    }
  }
}

// Two conflicting outer transfer encodings are added after signing; since the signed content
// declares none, the result carries no Content-Transfer-Encoding at all.
TEST(VerifyMultipartTest, OuterTransferEncodingsGoWhenTheContentHasNone) {
  TestPki::UseHome();
  const std::string input = ToCrlf("From: gateway1@stz.test\nSubject: s\nContent-Type: text/plain\n\nhello\n");
  std::string signed_text = SignedMultipart(input);
  signed_text = Replace(signed_text, "Subject: s\r\n",
                        "Subject: s\r\nContent-Transfer-Encoding: 7bit\r\nContent-Transfer-Encoding: 8bit\r\n");
  MimeString out;
  Buffers b;
  uint32_t reason = 0;
  ASSERT_TRUE(QSM_VerifyMultipartSignedEx(Mime(signed_text), &out, &b.issuer, &b.email, &reason));
  EXPECT_EQ(out.ToStdString().find("Content-Transfer-Encoding"), std::string::npos) << out.ToStdString();
}

// Opaque verification returns the embedded message exactly as signed, its own headers included.
TEST(VerifyOpaqueTest, InnerMessageWithoutTransferEncoding) {
  TestPki::UseHome();
  const std::string input =
      ToCrlf("From: gateway1@stz.test\nSubject: opaque\nContent-Type: text/plain\n\nhello opaque\n");
  MimeString signed_text;
  ASSERT_EQ(QSM_SignOpaque(Mime(input), &signed_text), 1);
  MimeString out;
  Buffers b;
  uint32_t reason = 0;
  ASSERT_TRUE(QSM_VerifyOpaqueSignedEx(signed_text, &out, &b.issuer, &b.email, &reason));
  EXPECT_EQ(out.ToStdString(), ToCrlf("From: gateway1@stz.test\nSubject: opaque\nContent-Type: text/plain\n\nhello opaque\n"));
  EXPECT_STREQ(b.email.pbData, "gateway1@stz.test");
  // A broken body does not verify.
  std::string broken = Replace(signed_text.ToStdString(), "\r\n\r\nMII", "\r\n\r\nMIJ");
  // The copy changes one base64 character right after the blank line, so the encoded data no
  // longer verifies; reason still stays 0.
  EXPECT_FALSE(QSM_VerifyOpaqueSignedEx(Mime(broken), &out, &b.issuer, &b.email, &reason));
  EXPECT_EQ(reason, 0u);
}

// A message to gateway1, whose key is in the home, decrypts byte for byte; one encrypted only to
// the peer user fails with a logged error; one for an expired own certificate fails with reason 1.
TEST(DecryptTest, ForUsForOthersAndForAnUntrustedOwnCertificate) {
  TestPki::UseHome();
  const std::string input = ToCrlf(
      "From: user@peer.test\nTo: gateway1@stz.test\nSubject: enc\nContent-Type: text/plain\n"
      "Content-Transfer-Encoding: 7bit\n\nsecret body\n");
  MimeString encrypted;
  ASSERT_EQ(QSM_Encrypt(Mime(input), &encrypted), 1);
  MimeString out;
  uint32_t reason = 0;
  ASSERT_TRUE(QSM_DecryptMessage(encrypted, &out, &reason));
  // The output equals the input exactly, outer headers and the 7bit transfer encoding included.
  EXPECT_EQ(out.ToStdString(), input);

  // Encrypted only for the peer user: not for us.
  const std::string to_user = Replace(input, "To: gateway1@stz.test", "To: user@peer.test");
  ASSERT_EQ(QSM_Encrypt(Mime(to_user), &encrypted), 1);
  // Created here so only the lines of the second decryption are collected.
  QsmLines lines;
  MimeString untouched("untouched");
  EXPECT_FALSE(QSM_DecryptMessage(encrypted, &untouched, &reason));
  EXPECT_EQ(untouched.ToStdString(), "untouched");
  EXPECT_TRUE(lines.Has("error: Couldn't unencrypt message. It's probably not for me."));
  EXPECT_EQ(reason, 0u);

  // Our own key, but its certificate has expired: reason 1.
  std::string home = TestPki::CopyHome("expired-own");
  // Certificate and key share one PEM file in the copy's CurrentUser My store, so a matching key
  // is present but its certificate has expired.
  TestPki::WriteFile(home + "/certs/CurrentUser/My/0-expired.pem",
                     TestPki::ReadFile(TestPki::Pki("expired.crt")) + TestPki::ReadFile(TestPki::Pki("expired.key")));
  TestPki::UseHome(home);
  std::string der;
  // Encrypts to the expired certificate with the CMS helper directly, bypassing the address book
  // lookup, and wraps the DER in a minimal pkcs7-mime message by hand.
  ASSERT_TRUE(stz::crypto::EncryptData({TestPki::Load("expired")}, "Content-Type: text/plain\r\n\r\nx\r\n", &der));
  const std::string message = ToCrlf("Subject: e\nContent-Type: application/pkcs7-mime\nContent-Transfer-Encoding: base64\n\n") +
                              stz::smime::Base64Lines(der).ToStdString();
  EXPECT_FALSE(QSM_DecryptMessage(Mime(message), &out, &reason));
  EXPECT_EQ(reason, 1u);
  TestPki::UseHome();
}

}  // namespace

namespace {

// Four threads each sign and verify three messages with their own X-Thread header; all twelve must
// verify, and a failed signing skips its verify and shows up as a shortfall in the count.
TEST(SmimeThreadsTest, SignAndVerifyFromSeveralThreadsAtOnce) {
  TestPki::UseHome();
  std::atomic<int> verified{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&verified, t] {
      for (int i = 0; i < 3; ++i) {
        MimeString signed_text, out;
        std::string input = PlainMessage("X-Thread: " + std::to_string(t) + "\n");
        if (QSM_SignMultipart(Mime(input), &signed_text) != 1) continue;
        Buffers b;
        uint32_t reason = 0;
        if (QSM_VerifyMultipartSignedEx(signed_text, &out, &b.issuer, &b.email, &reason)) ++verified;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(verified.load(), 12);
}

}  // namespace

namespace {

// Empty text, headers only, invalid base64, 5000 unencoded bytes in a signature part, a truncated
// base64 body, and a quoted-printable body ending in a soft line break must each fail all three
// routines.
TEST(SmimeMalformedTest, BrokenMessagesFailCleanly) {
  TestPki::UseHome();
  const std::string multipart = "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
                                "micalg=sha1; boundary=x\r\n\r\n";
  const std::string inputs[] = {
      "",
      "\r\n\r\n",
      multipart + "--x\r\n\r\nhello\r\n--x\r\nContent-Transfer-Encoding: base64\r\n\r\n!!!!\r\n--x--\r\n",
      multipart + "--x\r\n\r\nhello\r\n--x\r\n\r\n" + std::string(5000, '\x30') + "\r\n--x--",
      "Content-Type: application/pkcs7-mime\r\nContent-Transfer-Encoding: base64\r\n\r\nMIIB\r\n",
      "Content-Type: application/pkcs7-mime\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n=30=80=\r\n",
  };
  for (const auto& input : inputs) {
    MimeString out("untouched");
    Buffers b;
    uint32_t reason = 0;
    EXPECT_FALSE(QSM_VerifyMultipartSignedEx(Mime(input), &out, &b.issuer, &b.email, &reason));
    EXPECT_FALSE(QSM_VerifyOpaqueSignedEx(Mime(input), &out, &b.issuer, &b.email, &reason));
    EXPECT_FALSE(QSM_DecryptMessage(Mime(input), &out, &reason));
    // Checked after all three calls, so none of them wrote the shared output.
    EXPECT_EQ(out.ToStdString(), "untouched");
    EXPECT_EQ(reason, 0u);
  }
}

}  // namespace
