/*
 * Tests BuildChain's status bits on the certificates of the test PKI. Each variant copies the home
 * with CopyHome, deletes files from the copy and points STZUDOVI_HOME at it with UseHome, then
 * points back with UseHome() for the later tests. Also covers the order of TrustErrorTexts,
 * working and correspondent certificate lookup, and a SHA-1 chain made with the openssl program.
 */
#include "platform/crypto/chain.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/crypto/lookup.h"
#include "tests/platform/crypto/pki_fixture.h"

namespace {

using stz::crypto::BuildChain;
using stz::crypto::Certificate;
using stz::crypto::ChainStatus;
using stz_test::TestPki;

// Judge builds every chain with these flags and with no extra certificates.
constexpr uint32_t kFlags = stz::crypto::kChainRevocationCheckChain | stz::crypto::kChainRevocationCacheOnly;

ChainStatus Judge(const Certificate& cert) {
  ChainStatus status;
  // BuildChain must succeed even for bad certificates; problems show only as bits in status.error.
  EXPECT_TRUE(BuildChain(cert, {}, kFlags, &status));
  return status;
}

TEST(ChainTest, StatusBitsOfTheTestCertificates) {
  TestPki::UseHome();
  struct Case {
    const char* name;
    uint32_t error;
  } cases[] = {
      {"gw1", 0},
      {"user", 0},
      {"expired", stz::crypto::kTrustNotTimeValid},
      {"revoked", stz::crypto::kTrustIsRevoked},
  };
  for (const auto& c : cases) {
    ChainStatus s = Judge(TestPki::Load(c.name));
    EXPECT_EQ(s.error, c.error) << c.name;
  }
  // For a good end certificate the info bits include key-match-issuer and self-signed.
  ChainStatus good = Judge(TestPki::Load("gw1"));
  EXPECT_TRUE(good.info & stz::crypto::kInfoKeyMatchIssuer);
  EXPECT_TRUE(good.info & stz::crypto::kInfoIsSelfSigned);  // the root
}

TEST(ChainTest, UnknownRootAndMissingIntermediate) {
  // A home whose only anchor is the intermediate's issuer, without the
  // intermediate: the chain stops short.
  std::string home = TestPki::CopyHome("nointer");
  std::filesystem::remove(home + "/certs/LocalMachine/CA/inter.pem");
  TestPki::UseHome(home);
  EXPECT_TRUE(Judge(TestPki::Load("gw1")).error & stz::crypto::kTrustIsPartialChain);
  // The intermediate carried along (as a signed message carries it) completes it.
  Certificate inter;
  ASSERT_TRUE(stz::crypto::ParseCertificate(TestPki::ReadFile(TestPki::Pki("inter.crt")), &inter));
  ChainStatus with_inter;
  // The second argument supplies extra certificates, as a signed message would carry them; with
  // the intermediate there, the error is 0.
  ASSERT_TRUE(BuildChain(TestPki::Load("gw1"), {inter}, kFlags, &with_inter));
  EXPECT_EQ(with_inter.error, 0u);

  // A home without the root: the root sent along is not trusted.
  std::string rootless = TestPki::CopyHome("noroot");
  std::filesystem::remove(rootless + "/certs/LocalMachine/Root/root.pem");
  TestPki::UseHome(rootless);
  Certificate root;
  ASSERT_TRUE(stz::crypto::ParseCertificate(TestPki::ReadFile(TestPki::Pki("root.crt")), &root));
  // The root is parsed from the PKI folder but is absent from the home's Root store, so the chain
  // is marked untrusted.
  EXPECT_TRUE(Judge(root).error & stz::crypto::kTrustUntrustedRoot);
  TestPki::UseHome();
}

TEST(ChainTest, RevocationNeedsTheIssuersListOnlyWithADistributionPoint) {
  std::string home = TestPki::CopyHome("nocrl");
  std::filesystem::remove(home + "/certs/LocalMachine/CRL/inter.crl");
  TestPki::UseHome(home);
  // Both bits are expected together, exactly, for an end certificate whose issuer's list is gone.
  const uint32_t unknown = stz::crypto::kTrustRevocationUnknown | stz::crypto::kTrustOfflineRevocation;
  // End certificates name a distribution point: their status is unknown,
  // also when the list would have revoked them.
  EXPECT_EQ(Judge(TestPki::Load("gw1")).error, unknown);
  EXPECT_EQ(Judge(TestPki::Load("revoked")).error, unknown);
  // The intermediate names none: no revocation failure.
  Certificate inter;
  ASSERT_TRUE(stz::crypto::ParseCertificate(TestPki::ReadFile(TestPki::Pki("inter.crt")), &inter));
  EXPECT_EQ(Judge(inter).error, 0u);
  // Without the revocation flag nothing is asked about lists.
  ChainStatus no_revocation;
  // With revocation flags 0 the missing list does not matter and gw1 is judged fine.
  ASSERT_TRUE(BuildChain(TestPki::Load("gw1"), {}, 0, &no_revocation));
  EXPECT_EQ(no_revocation.error, 0u);
  TestPki::UseHome();
}

TEST(ChainTest, BadSignatureOfATamperedCertificate) {
  TestPki::UseHome();
  std::string der = TestPki::Load("user").Der();
  // Flip a byte of the signature value at the end of the encoding.
  der[der.size() - 5] ^= 0x01;
  Certificate tampered;
  ASSERT_TRUE(stz::crypto::ParseCertificate(der, &tampered));
  EXPECT_TRUE(Judge(tampered).error & stz::crypto::kTrustNotSignatureValid);
}

TEST(ChainTest, ErrorTextsFollowTheTableOrder) {
  // Five bits are asked for. 0x2 has no text, so four come back, in the table's order and not by
  // bit value: 0x1 first, then 0x20.
  auto texts = stz::crypto::TrustErrorTexts(0x00100000 | 0x01000000 | 0x20 | 0x2 | 0x1);
  ASSERT_EQ(texts.size(), 4u);  // 0x2 has no text
  EXPECT_STREQ(texts[0], "This certificate or one of the certificates in the certificate chain is not time-valid.");
  EXPECT_STREQ(texts[1], "The certificate or certificate chain is based on an untrusted root.");
  EXPECT_NE(std::string(texts[2]).find("offline or stale"), std::string::npos);
  EXPECT_NE(std::string(texts[3]).find("strong signed"), std::string::npos);
}

TEST(LookupTest, WorkingAndCorrespondentCertificates) {
  TestPki::UseHome();
  Certificate working;
  ASSERT_TRUE(stz::crypto::FindWorkingCertificate(&working));
  EXPECT_EQ(working.EmailName(), stz::crypto::kTestGateway1Email);
  EXPECT_TRUE(working.has_key());

  Certificate peer;
  // The mixed-case address finds the user's certificate. gw2 is found only in the machine's store,
  // and an unknown address fails.
  ASSERT_TRUE(stz::crypto::FindCorrespondentCertificate("USER@Peer.Test", &peer));
  EXPECT_EQ(peer.EmailName(), stz::crypto::kTestUserEmail);
  ASSERT_TRUE(stz::crypto::FindCorrespondentCertificate(stz::crypto::kTestGateway2Email, &peer));  // machine's store
  EXPECT_FALSE(stz::crypto::FindCorrespondentCertificate("nobody@peer.test", &peer));

  // Without a usable certificate of the current user the machine's is taken.
  std::string home = TestPki::CopyHome("nouser");
  // Removing gw1 from CurrentUser/My leaves only the machine's gw2 as the working certificate.
  std::filesystem::remove(home + "/certs/CurrentUser/My/gw1.pem");
  TestPki::UseHome(home);
  ASSERT_TRUE(stz::crypto::FindWorkingCertificate(&working));
  EXPECT_EQ(working.EmailName(), stz::crypto::kTestGateway2Email);
  TestPki::UseHome();
}

}  // namespace

namespace {

TEST(ChainTest, ChainsSignedWithSha1AreJudgedByTheirRulesAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the openssl command-line program, which the Windows build does not have";
#else
  // A self-signed SHA-1 root goes into the copied home's CurrentUser/Root, and a leaf is signed
  // with SHA-1 under it. Error 0 means the SHA-1 signatures alone set no bit.
  std::string home = TestPki::CopyHome("sha1");
  const std::string d = home + "/pki/";
  ASSERT_EQ(stz_test::Shell("openssl req -x509 -sha1 -newkey rsa:2048 -nodes -days 30 -subj /CN=OldRoot -keyout " +
                            d + "old.key -out " + d + "old.crt"),
            0);
  ASSERT_EQ(stz_test::Shell("openssl req -new -newkey rsa:2048 -nodes -subj /CN=OldLeaf -keyout " + d +
                            "leaf.key -out " + d + "leaf.csr"),
            0);
  ASSERT_EQ(stz_test::Shell("openssl x509 -req -sha1 -days 30 -set_serial 5 -in " + d + "leaf.csr -CA " + d +
                            "old.crt -CAkey " + d + "old.key -out " + d + "leaf.crt"),
            0);
  std::filesystem::copy_file(d + "old.crt", home + "/certs/CurrentUser/Root/old.pem");
  TestPki::UseHome(home);
  stz::crypto::Certificate leaf;
  ASSERT_TRUE(stz::crypto::ParseCertificate(TestPki::ReadFile(d + "leaf.crt"), &leaf));
  EXPECT_EQ(Judge(leaf).error, 0u);
  TestPki::UseHome();
#endif
}

}  // namespace
