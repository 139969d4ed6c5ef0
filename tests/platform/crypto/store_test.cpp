/*
 * Tests CertStore::OpenExisting over the home's certs/<location>/<store> folders: the order of
 * enumeration, files that do not parse, missing stores, which certificates carry keys and the key
 * file's permissions. Also checks the name, serial, email and distribution-point accessors of
 * Certificate.
 */
#include "platform/crypto/cert_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/crypto/chain.h"
#include "platform/os/last_error.h"
#include "tests/platform/crypto/pki_fixture.h"

namespace {

using stz::crypto::CertStore;
using stz::crypto::StoreLocation;
using stz_test::TestPki;

// g_trace gathers the lines SetTraceSink delivers while a store is opened.
std::vector<std::string> g_trace;
void Collect(const char* line) { g_trace.push_back(line); }

TEST(CertStoreTest, EnumeratesInFileNameOrderAndSkipsWhatDoesNotParse) {
  std::string home = TestPki::CopyHome("order");
  std::string book = home + "/certs/CurrentUser/AddressBook";
  // The "a-" and "c-" files sort before the user certificate already in the store, so it is listed
  // last. The broken "b-" file is skipped and traced once.
  TestPki::WriteFile(book + "/a-gw2.pem", TestPki::ReadFile(TestPki::Pki("gw2.crt")));
  TestPki::WriteFile(book + "/b-broken.pem", "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n");
  TestPki::WriteFile(book + "/c-expired.cer", TestPki::ReadFile(TestPki::Pki("expired.crt")));
  TestPki::UseHome(home);
  g_trace.clear();
  stz::crypto::SetTraceSink(Collect);
  auto store = CertStore::OpenExisting(StoreLocation::kCurrentUser, "AddressBook");
  // The sink is cleared right after the open, so only lines from the open are collected.
  stz::crypto::SetTraceSink(nullptr);
  ASSERT_TRUE(store);
  std::vector<std::string> emails;
  for (const auto& c : store->certificates()) emails.push_back(c.EmailName());
  EXPECT_EQ(emails, (std::vector<std::string>{stz::crypto::kTestGateway2Email, stz::crypto::kTestExpiredEmail,
                                              stz::crypto::kTestUserEmail}));
  ASSERT_EQ(g_trace.size(), 1u);
  EXPECT_NE(g_trace[0].find("b-broken.pem"), std::string::npos);
  TestPki::UseHome();
}

TEST(CertStoreTest, MissingStoreIsNotOpened) {
  TestPki::UseHome();
  stz::platform::SetLastError(0);
  EXPECT_FALSE(CertStore::OpenExisting(StoreLocation::kCurrentUser, "Nonexistent"));
  // Opening a missing store fails with last error 2.
  EXPECT_EQ(stz::platform::GetLastError(), 2u);
}

TEST(CertStoreTest, OwnCertificatesCarryTheirKeysOthersDoNot) {
  TestPki::UseHome();
  auto my = CertStore::OpenExisting(StoreLocation::kCurrentUser, "My");
  // CurrentUser/My holds gw1 with its key; the machine's AddressBook holds two certificates
  // without keys.
  ASSERT_TRUE(my && my->certificates().size() == 1);
  EXPECT_TRUE(my->certificates()[0].has_key());
  auto book = CertStore::OpenExisting(StoreLocation::kLocalMachine, "AddressBook");
  ASSERT_TRUE(book && book->certificates().size() == 2);
  EXPECT_FALSE(book->certificates()[0].has_key());
#ifndef _WIN32  // POSIX permission bits; Windows gives the file its folder's ACL
  struct stat st;
  ASSERT_EQ(stat((TestPki::Home() + "/certs/CurrentUser/My/gw1.pem").c_str(), &st), 0);
  // A certificate stored with its key must be readable by the owner alone (0600).
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}

TEST(CertificateTest, NamesSerialAndEmail) {
  auto gw1 = TestPki::Load("gw1");
  // Serial 0x1001, least significant byte first.
  EXPECT_EQ(gw1.SerialHex(), "0110");
  EXPECT_EQ(gw1.IssuerName(), "C=RU, O=stzudovi test, CN=STZ Test Intermediate");
  // With true, the name parts come in reverse order, from CN to C.
  EXPECT_EQ(gw1.IssuerName(true), "CN=STZ Test Intermediate, O=stzudovi test, C=RU");
  EXPECT_EQ(gw1.SubjectName(true), "E=gateway1@stz.test, CN=Gateway One, O=stzudovi test, C=RU");
  // From the subject attribute, and from subjectAltName.
  EXPECT_EQ(gw1.EmailName(), stz::crypto::kTestGateway1Email);
  EXPECT_EQ(TestPki::Load("user").EmailName(), stz::crypto::kTestUserEmail);
  stz::crypto::Certificate root;
  ASSERT_TRUE(stz::crypto::ParseCertificate(TestPki::ReadFile(TestPki::Pki("root.crt")), &root));
  // The root has no email in subject or subjectAltName, so the result is empty, and it names no
  // distribution point, unlike gw1.
  EXPECT_EQ(root.EmailName(), "");
  EXPECT_FALSE(root.HasCrlDistributionPoint());
  EXPECT_TRUE(gw1.HasCrlDistributionPoint());
}

}  // namespace
