/*
 * Tests signing and verifying in detached and attached form, encryption to several recipients with
 * decryption by a matching key, and ProbeMessageType. All of them use test PKI certificates, and
 * failures are read through the platform last-error code.
 */
#include "platform/crypto/cms.h"

#include <gtest/gtest.h>

#include "platform/os/last_error.h"
#include "tests/platform/crypto/pki_fixture.h"

namespace {

using stz::crypto::Certificate;
using stz_test::TestPki;

// The double space and the CR LF line ends let the attached round trip show that the bytes come
// back unchanged.
const std::string kContent = "Content-Type: text/plain\r\n\r\nHello,  \r\nworld\r\n";

TEST(CmsTest, SignAndVerifyBothForms) {
  auto gw1 = TestPki::Load("gw1");
  for (bool detached : {true, false}) {
    std::string der;
    ASSERT_TRUE(stz::crypto::SignData(gw1, kContent, detached, &der));
    uint32_t type = 0;
    ASSERT_TRUE(stz::crypto::ProbeMessageType(der, &type));
    EXPECT_EQ(type, stz::crypto::kCmsSigned);
    Certificate signer;
    if (detached) {
      ASSERT_TRUE(stz::crypto::VerifyDetached(der, kContent, &signer));
      std::string changed = kContent;
      // size − 3 is the "d" of "world", so the content differs by one letter's case.
      changed[changed.size() - 3] = 'D';
      // The last error is cleared first, so the check below sees the code that VerifyDetached set.
      stz::platform::SetLastError(0);
      EXPECT_FALSE(stz::crypto::VerifyDetached(der, changed, &signer));
      EXPECT_EQ(stz::platform::GetLastError(), stz::crypto::kErrBadSignature);
      // Detached data is not attached data.
      std::string carried;
      // A detached signature holds no content, so attached verification fails on it.
      EXPECT_FALSE(stz::crypto::VerifyAttached(der, &carried, &signer));
    } else {
      std::string carried;
      ASSERT_TRUE(stz::crypto::VerifyAttached(der, &carried, &signer));
      EXPECT_EQ(carried, kContent);
    }
    EXPECT_TRUE(signer.SameAs(gw1));
    EXPECT_EQ(signer.companions().size(), 1u);  // the signer's certificate alone
  }
}

// openssl cms -print shows the digest as sha1 and signedAttrs as <ABSENT>. The indentation matched
// is that of openssl's print layout.
TEST(CmsTest, SignatureUsesSha1WithoutSignedAttributes) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the openssl command-line program, which the Windows build does not have";
#else
  std::string der;
  ASSERT_TRUE(stz::crypto::SignData(TestPki::Load("gw1"), kContent, true, &der));
  std::string path = TestPki::Home() + "/sig.der";
  TestPki::WriteFile(path, der);
  std::string dump = path + ".txt";
  ASSERT_EQ(stz_test::Shell("openssl cms -cmsout -print -inform DER -in " + path + " -out " + dump), 0);
  std::string text = TestPki::ReadFile(dump);
  EXPECT_NE(text.find("algorithm: sha1"), std::string::npos) << text;
  EXPECT_NE(text.find("\n        signedAttrs:\n          <ABSENT>"), std::string::npos) << text;
#endif
}

TEST(CmsTest, EncryptDecryptAndStrangers) {
  std::string der;
  // The message is encrypted for user and gw2. Decrypting with gw1 and gw2 on offer picks gw2, the
  // one that is a recipient.
  ASSERT_TRUE(stz::crypto::EncryptData({TestPki::Load("user"), TestPki::Load("gw2")}, kContent, &der));
  uint32_t type = 0;
  ASSERT_TRUE(stz::crypto::ProbeMessageType(der, &type));
  EXPECT_EQ(type, stz::crypto::kCmsEnveloped);
  std::string plain;
  Certificate used;
  ASSERT_TRUE(stz::crypto::DecryptData(der, {TestPki::Load("gw1"), TestPki::Load("gw2")}, &plain, &used));
  EXPECT_EQ(plain, kContent);
  EXPECT_EQ(used.EmailName(), stz::crypto::kTestGateway2Email);

  // gw1 alone is no recipient, so decryption fails with kErrNoDecryptCert.
  EXPECT_FALSE(stz::crypto::DecryptData(der, {TestPki::Load("gw1")}, &plain, &used));
  EXPECT_EQ(stz::platform::GetLastError(), stz::crypto::kErrNoDecryptCert);
  // A certificate without its key cannot decrypt.
  Certificate bare;
  ASSERT_TRUE(stz::crypto::ParseCertificate(TestPki::ReadFile(TestPki::Pki("user.crt")), &bare));
  EXPECT_FALSE(stz::crypto::DecryptData(der, {bare}, &plain, &used));
}

TEST(CmsTest, GarbageIsNoMessage) {
  uint32_t type = 0;
  // Three inputs that are not CMS messages: an empty string, plain text and a short encoding.
  // Probing, verifying and decrypting must all reject each one.
  for (std::string bad : {std::string(), std::string("hello"), std::string("\x30\x03\x02\x01\x01", 5)}) {
    EXPECT_FALSE(stz::crypto::ProbeMessageType(bad, &type));
    Certificate signer;
    std::string out;
    EXPECT_FALSE(stz::crypto::VerifyAttached(bad, &out, &signer));
    EXPECT_FALSE(stz::crypto::DecryptData(bad, {TestPki::Load("gw1")}, &out, &signer));
  }
}

}  // namespace
