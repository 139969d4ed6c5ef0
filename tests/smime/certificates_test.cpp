/*
 * Exercises the QSM certificate helpers against a test PKI: chain checking when a revocation list
 * is missing, finding a usable certificate in an address book, and copying the issuer and email
 * into caller buffers. Tests that change the PKI work on a copied home and switch back to the
 * default home at the end, so later tests see the unchanged one.
 */
#include "smime/certificates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/smime/smime_fixture.h"

namespace {

using stz::crypto::CertStore;
using stz::crypto::StoreLocation;
using stz_test::QsmLines;
using stz_test::TestPki;

TEST(QsmCheckCertTest, MissingRevocationListBuildsTheChainTwice) {
  std::string home = TestPki::CopyHome("qsm-nocrl");
  // Without the intermediate's revocation list the revocation status is unknown. The check still
  // returns true and reports the error value, and the trace shows the chain built once with one
  // set of flags and again with another.
  std::filesystem::remove(home + "/certs/LocalMachine/CRL/inter.crl");
  TestPki::UseHome(home);
  QsmLines lines;
  uint32_t error = 0, info = 0;
  ASSERT_TRUE(QSM_CheckCert(TestPki::Load("gw1"), &error, &info));
  EXPECT_EQ(error, 0x01000040u);
  EXPECT_TRUE(lines.Has("The certificate chain has been created. Flags: 0xA0000000; dwErrorStatus = 0x1000040"));
  EXPECT_TRUE(lines.Has("Could not determine revocation status. Call again with CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY cleared."));
  EXPECT_TRUE(lines.Has("The certificate chain has been created. Flags: 0x20000000; dwErrorStatus = 0x1000040"));
  EXPECT_TRUE(lines.Has("The revocation status of the certificate or one of the certificates in the certificate chain is unknown."));
  TestPki::UseHome();
}

TEST(QsmFinderTest, SkipsTheExpiredCertificateAndTracesWhy) {
  std::string home = TestPki::CopyHome("qsm-finder");
  std::string book = home + "/certs/CurrentUser/AddressBook";
  // An expired and a revoked certificate are added beside the valid one. The finder passes over
  // both, tracing the 0x1 and 0x4 that the peer tests pair with expired and revoked signers, and
  // returns the peer user.
  TestPki::WriteFile(book + "/1-expired.pem", TestPki::ReadFile(TestPki::Pki("expired.crt")));
  TestPki::WriteFile(book + "/2-revoked.pem", TestPki::ReadFile(TestPki::Pki("revoked.crt")));
  TestPki::UseHome(home);
  auto store = CertStore::OpenExisting(StoreLocation::kCurrentUser, "AddressBook");
  ASSERT_TRUE(store);
  QsmLines lines;
  auto found = QSM_FindValidCertificateInStore(store.get());
  ASSERT_TRUE(found.valid());
  EXPECT_EQ(found.EmailName(), stz::crypto::kTestUserEmail);
  EXPECT_TRUE(lines.Has("QSM_CheckCert returned TRUE; error = 0x1")) << lines.All();
  EXPECT_TRUE(lines.Has("QSM_CheckCert returned TRUE; error = 0x4")) << lines.All();
  EXPECT_TRUE(lines.Has("Found cert: issuer = C=RU, O=stzudovi test, CN=STZ Test Intermediate, serial = 0410"));
  EXPECT_TRUE(lines.Has("Found valid cert: subjname = C=RU, O=stzudovi test, CN=Peer User, serial = 0310"));

  // By address: case is ignored, an expired match is passed over.
  EXPECT_TRUE(QSM_FindByEmail(store.get(), "User@PEER.test").valid());
  EXPECT_TRUE(lines.Has("Found valid cert with subject email: user@peer.test"));
  EXPECT_FALSE(QSM_FindByEmail(store.get(), stz::crypto::kTestExpiredEmail).valid());
  EXPECT_FALSE(QSM_FindByEmail(nullptr, "user@peer.test").valid());
  TestPki::UseHome();
}

TEST(QsmExtractTest, IssuerAndEmailIntoCallerBuffers) {
  QsmLines lines;
  QSM_BUFFER buf;
  // The buffer already holds a malloc'd block that the extract replaces, and cbData counts the
  // text with its terminator.
  buf.pbData = static_cast<char*>(std::malloc(4));  // an old buffer is replaced
  buf.cbData = 4;
  ASSERT_EQ(QSM_ExtractIssuerName(TestPki::Load("gw1"), &buf), 1);
  EXPECT_STREQ(buf.pbData, "CN=STZ Test Intermediate, O=stzudovi test, C=RU");
  EXPECT_EQ(buf.cbData, std::strlen(buf.pbData) + 1);
  ASSERT_EQ(QSM_ExtractEmail(TestPki::Load("user"), &buf), 1);  // from subjectAltName
  EXPECT_STREQ(buf.pbData, "user@peer.test");
  EXPECT_TRUE(lines.Has("Extracted email from a certificate: user@peer.test"));

  stz::crypto::Certificate root;
  ASSERT_TRUE(stz::crypto::ParseCertificate(TestPki::ReadFile(TestPki::Pki("root.crt")), &root));
  // The root has no email, so the extract fails with an error line, while a null buffer yields 1.
  EXPECT_EQ(QSM_ExtractEmail(root, &buf), 0);
  EXPECT_TRUE(lines.Has("error: Error getting email from a certificate"));
  EXPECT_EQ(QSM_ExtractEmail(root, nullptr), 1);
  std::free(buf.pbData);
}

}  // namespace
