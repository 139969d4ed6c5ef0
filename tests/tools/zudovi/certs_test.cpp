// certs list shows every store as its folder is named, revocation lists
// included, with serial numbers as openssl prints them.
#include <cstdio>

#include "tests/tools/zudovi/tool_fixture.h"

namespace zudovi_tool_test {
namespace {

class CertsListTest : public ToolTest {
 protected:
  // Builds the PKI stores with MakePki after the base setup, so each test lists the same
  // certificates and revocation lists.
  void SetUp() override {
    ToolTest::SetUp();
    MakePki();
  }
};

// "serial=1001" from openssl; empty when openssl cannot be run.
std::string OpensslSerial(const fs::path& cert) {
  std::string out;
  // The path goes in single quotes and stderr is discarded; when popen fails or openssl prints
  // nothing, the result is empty and the serial test skips.
  if (FILE* p = popen(("openssl x509 -noout -serial -in '" + cert.string() + "' 2>/dev/null").c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

TEST_F(CertsListTest, WithoutANameListsEveryStoreFolder) {
  // An empty extra folder is listed as a store with 0 certificates, so the listing follows the
  // folders on disk.
  fs::create_directories(home_ / "certs" / "CurrentUser" / "Extra");
  const ToolRun r = Run({"certs", "list"});
  ASSERT_EQ(r.rc, 0) << r.err;
  for (const char* line : {"CurrentUser/AddressBook: 1 certificate(s)", "CurrentUser/My: 1 certificate(s)",
                           "CurrentUser/CRL: 0 revocation list(s)", "CurrentUser/Extra: 0 certificate(s)",
                           "LocalMachine/My: 1 certificate(s)", "LocalMachine/Root: 1 certificate(s)",
                           "LocalMachine/CA: 1 certificate(s)", "LocalMachine/CRL: 1 revocation list(s)",
                           "  revoked serials: 1005\n"})
    EXPECT_TRUE(Contains(r.out, line)) << line << "\n" << r.out;
}

TEST_F(CertsListTest, ANamedStoreIsListedWhereItExistsAndAnUnknownOneIsAnError) {
  const ToolRun crl = Run({"certs", "list", "CRL"});
  EXPECT_EQ(crl.rc, 0);
  EXPECT_TRUE(Contains(crl.out, "LocalMachine/CRL: 1 revocation list(s)\n  issuer:  CN=STZ Test Intermediate"))
      << crl.out;
  EXPECT_FALSE(Contains(crl.out, "/My")) << crl.out;

  // Names must match a folder exactly: a lower-case spelling or a path with .. is rejected like an
  // unknown name, with nothing on stdout.
  for (const char* unknown : {"Bogus", "my", "../CurrentUser"}) {
    const ToolRun r = Run({"certs", "list", unknown});
    EXPECT_EQ(r.rc, 1) << unknown;
    EXPECT_TRUE(Contains(r.err, std::string("no certificate store named ") + unknown)) << r.err;
    EXPECT_EQ(r.out, "") << unknown;
  }
}

TEST_F(CertsListTest, SerialNumbersReadAsOpensslPrintsThem) {
  const std::string openssl = OpensslSerial(home_ / "pki" / "gw1.crt");
  if (openssl.empty()) GTEST_SKIP() << "openssl is not available";
  ASSERT_EQ(openssl.rfind("serial=", 0), 0u) << openssl;
  // Takes the text after "serial=" up to the end of the first line.
  const std::string serial = openssl.substr(7, openssl.find('\n') - 7);
  const ToolRun r = Run({"certs", "list", "My"});
  EXPECT_TRUE(Contains(r.out, "e-mail:  gateway2@stz.test")) << r.out;
  // The gw1 certificate's serial, in openssl's form, must come right before its e-mail line.
  EXPECT_TRUE(Contains(r.out, "  serial:  " + serial + "\n  e-mail:  gateway1@stz.test")) << serial << "\n" << r.out;
}

}  // namespace
}  // namespace zudovi_tool_test
