/*
 * Tests the configuration calls against a registry export that SetUp writes as registry.reg in the
 * fixture's home. The file holds a machine-hive root key, a profile subkey, a smtp_ list and a
 * user-hive key. Tests read through a handle from SLN_GetConfig, or through path calls that take a
 * key and a hive number, and write values back and find them in the file. The root key is
 * process-wide state chosen by a profile initialise and kept until the last session closes.
 * ResetForTesting drops it and the cached configuration between phases.
 */
#include <cstring>
#include <thread>

#include "platform/qncom/dlog.h"
#include "tests/platform/qncom/qncom_fixture.h"

namespace {

// The profile subkey holds ConnType 1 while the root key holds 0, so reading ConnType shows which
// root is in force.
const std::string kRegistry =
    "REGEDIT4\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\QUENTARA\\stelvin-gw-M]\r\n"
    "\"ConnType\"=dword:00000000\r\n"
    "\"INITmail_root\"=\"C:\\\\Mail\"\r\n"
    "\"POP3password\"=\"p4ssw0rd\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\QUENTARA\\stelvin-gw-M\\east]\r\n"
    "\"ConnType\"=dword:00000001\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\QUENTARA\\stelvin-gw-M\\smtp_]\r\n"
    "\"smtp_total\"=dword:00000001\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\QUENTARA\\stelvin-gw-M\\smtp_\\0]\r\n"
    "\"smtp_\"=\"second@example.org\"\r\n"
    "[HKEY_CURRENT_USER\\Software\\QUENTARA\\stelvin-gw-M]\r\n"
    "\"EXDN\"=\"user part\"\r\n";

class ConfigOpsTest : public QncomTest {
 protected:
  void SetUp() override {
    QncomTest::SetUp();
    WriteFile("registry.reg", kRegistry);
  }
};

TEST_F(ConfigOpsTest, ProfileChoosesTheRootForTheWholeProcess) {
  char root[260];
  // The profile "east" makes the root the plain key plus \east, so ConnType reads 1 there. The
  // lower-case name shows that value lookups ignore case.
  ASSERT_EQ(QN_InitializeWithProfileMT("stelvin-gw", "east", 0x30001), 0u);
  ASSERT_EQ(SLN_ConfGetRootPath(root), 0u);
  EXPECT_STREQ(root, "Software\\QUENTARA\\stelvin-gw-M\\east");
  uint32_t type = 99;
  EXPECT_EQ(SLN_ConfReadDWORD(SLN_GetConfig(0), "conntype", &type), 0u);
  EXPECT_EQ(type, 1u);

  // A later thread without a profile does not move the process's root.
  std::thread([] { QN_Initialize("stelvin-gw", 0x30001); QN_Uninitialize(); }).join();
  ASSERT_EQ(SLN_ConfGetRootPath(root), 0u);
  EXPECT_STREQ(root, "Software\\QUENTARA\\stelvin-gw-M\\east");
  QN_Uninitialize();

  // Clears the process-wide state, after which a plain initialise chooses the root itself and
  // ConnType reads 0 again.
  stz::qncom::ResetForTesting();
  ASSERT_EQ(QN_Initialize("stelvin-gw", 0x30001), 0u);
  ASSERT_EQ(SLN_ConfGetRootPath(root), 0u);
  EXPECT_STREQ(root, "Software\\QUENTARA\\stelvin-gw-M");
  EXPECT_EQ(SLN_ConfReadDWORD(SLN_GetConfig(0), "ConnType", &type), 0u);
  EXPECT_EQ(type, 0u);
  QN_Uninitialize();
}

TEST_F(ConfigOpsTest, ProfileIsForgottenWhenTheLastSessionCloses) {
  auto root = [] {
    char buf[260] = {};
    EXPECT_EQ(SLN_ConfGetRootPath(buf), 0u);
    return std::string(buf);
  };
  // A thread that ends without closing its session closes it all the same.
  RunOnEndingThread([] { QN_InitializeWithProfileMT("stelvin-gw", "east", 0x30001); });
  ASSERT_EQ(QN_InitializeWithProfileMT("stelvin-gw", "west", 0x30001), 0u);
  EXPECT_EQ(root(), "Software\\QUENTARA\\stelvin-gw-M\\west");
  // Opening again on the same thread adds no session. The single QN_Uninitialize below closes the
  // last one, so the next plain initialise finds no profile.
  ASSERT_EQ(QN_Initialize("stelvin-gw", 0x30001), 0u) << "opening again on the same thread";
  QN_Uninitialize();
  ASSERT_EQ(QN_Initialize("stelvin-gw", 0x30001), 0u);
  EXPECT_EQ(root(), "Software\\QUENTARA\\stelvin-gw-M");
  QN_Uninitialize();
}

TEST_F(ConfigOpsTest, PathOperationsTakeKeyAndHive) {
  uint32_t total = 0;
  char buf[64];
  // Path calls take the full key below the hive. Hive 0 reads the machine section and hive 1 the
  // user section.
  EXPECT_EQ(SLN_ConfGetDWORD("Software\\QUENTARA\\stelvin-gw-M\\smtp_", "smtp_total", &total, 0), 0u);
  EXPECT_EQ(total, 1u);
  EXPECT_EQ(SLN_ConfGetString("Software\\QUENTARA\\stelvin-gw-M\\smtp_\\0", "smtp_", buf, sizeof buf, 0), 0u);
  EXPECT_STREQ(buf, "second@example.org");
  EXPECT_EQ(SLN_ConfGetString("Software\\QUENTARA\\stelvin-gw-M", "EXDN", buf, sizeof buf, 1), 0u);
  EXPECT_STREQ(buf, "user part");
  // EXDN exists only in the user hive, so asking hive 0 for it fails with status 2.
  EXPECT_EQ(SLN_ConfGetString("Software\\QUENTARA\\stelvin-gw-M", "EXDN", buf, sizeof buf, 0), 2u);

  // Writes with hive 1 go into the user section. That section is last in the file, so finding both
  // values after its header shows they were not put under the machine key.
  ASSERT_EQ(SLN_ConfSetString("Software\\QUENTARA\\stelvin-gw-M", "LNDN", "\xC8\xE2\xE0\xED", 1), 0u);
  ASSERT_EQ(SLN_ConfSetDWORD("Software\\QUENTARA\\stelvin-gw-M", "LastCRLUpdate", 42, 1), 0u);
  std::string file = ReadFile("registry.reg");
  size_t user = file.find("[HKEY_CURRENT_USER\\Software\\QUENTARA\\stelvin-gw-M]");
  ASSERT_NE(user, std::string::npos);
  EXPECT_GT(file.find("\"LNDN\"=\"\xC8\xE2\xE0\xED\""), user);
  EXPECT_GT(file.find("\"LastCRLUpdate\"=dword:0000002a"), user);
}

TEST_F(ConfigOpsTest, FailedReadsLeaveTheOutputAlone) {
  QnConfig* cfg = SLN_GetConfig(0);
  struct Case {
    const char* what;
    uint32_t status;
  };
  uint32_t dw = 7;
  char small[4] = "old";
  char buf[64] = "old";
  // Each call runs while the array is built and shares the same outputs, so the checks after the
  // loop show that no failing read touched dw, small or buf.
  const Case cases[] = {
      {"missing dword", SLN_ConfReadDWORD(cfg, "NoSuchValue", &dw)},
      {"string read as dword", SLN_ConfReadDWORD(cfg, "INITmail_root", &dw)},
      {"dword read as string", SLN_ConfReadString(cfg, "ConnType", buf, sizeof buf)},
      {"buffer too small", SLN_ConfReadString(cfg, "INITmail_root", small, sizeof small)},
      {"bad handle", SLN_ConfReadDWORD(reinterpret_cast<QnConfig*>(buf), "ConnType", &dw)},
      {"bad hive", SLN_ConfGetDWORD("Software\\QUENTARA\\stelvin-gw-M", "ConnType", &dw, 2)},
      {"no name", SLN_ConfReadDWORD(cfg, nullptr, &dw)},
      {"no key", SLN_ConfGetString(nullptr, "x", buf, sizeof buf, 0)},
  };
  for (const Case& c : cases) EXPECT_NE(c.status, 0u) << c.what;
  EXPECT_EQ(dw, 7u);
  EXPECT_STREQ(small, "old");
  EXPECT_STREQ(buf, "old");

  // The default is copied only when the value is absent; an existing value wins over it.
  SLN_ConfReadStringDefault(cfg, "Separator", buf, sizeof buf, ",");
  EXPECT_STREQ(buf, ",");
  SLN_ConfReadStringDefault(cfg, "INITmail_root", buf, sizeof buf, ",");
  EXPECT_STREQ(buf, "C:\\Mail");
}

TEST_F(ConfigOpsTest, WritesRoundTripAndRefuseLineBreaks) {
  QnConfig* cfg = SLN_GetConfig(0);
  ASSERT_EQ(SLN_ConfWriteString(cfg, "ReturnAddr", "a \"quoted\" \\ path"), 0u);
  ASSERT_EQ(SLN_ConfWriteDWORD(cfg, "GwConnFlags", 0xDEADBEEF), 0u);
  // With the cache dropped, the reads below parse registry.reg. Quotes and backslashes therefore
  // have to survive escaping on disk, and names still match regardless of case.
  stz::qncom::ResetForTesting();  // read back from the file, not the cache
  char buf[64];
  uint32_t dw = 0;
  ASSERT_EQ(SLN_ConfReadString(cfg, "returnaddr", buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "a \"quoted\" \\ path");
  ASSERT_EQ(SLN_ConfReadDWORD(cfg, "GWCONNFLAGS", &dw), 0u);
  EXPECT_EQ(dw, 0xDEADBEEFu);

  // A value with CR or LF is refused with status 87, and the file gains nothing.
  EXPECT_EQ(SLN_ConfWriteString(cfg, "Two", "line\r\nbreak"), 87u);
  EXPECT_EQ(ReadFile("registry.reg").find("Two"), std::string::npos);
  EXPECT_EQ(CloseConfig(cfg), 0u);
  // CloseConfig on a null handle reports failure.
  EXPECT_NE(CloseConfig(nullptr), 0u);
}

TEST_F(ConfigOpsTest, PasswordIsHandedOutButNeverTracedOrLogged) {
  EXPECT_TRUE(stz::qncom::IsSecretValueName("POP3password"));
  EXPECT_TRUE(stz::qncom::IsSecretValueName("Password"));
  EXPECT_FALSE(stz::qncom::IsSecretValueName("ConnName"));

  char pw[64];
  // The secret is returned to the caller in full; masking applies only to the trace and event
  // logs.
  ASSERT_EQ(SLN_ConfReadPassword(SLN_GetConfig(0), "POP3password", pw, sizeof pw), 0u);
  EXPECT_STREQ(pw, "p4ssw0rd");

  dlog_on_off(1);
  dlog("POP3password: %s", pw);
  // This text carries the secret with no value name beside it and is still masked, so masking
  // matches the value itself, not only a name: prefix.
  SLN_LogEvent(1, 0xE0020011, std::string("login with p4ssw0rd refused"));
  std::string trace = ReadFile("logs/dlog.txt");
  std::string events = ReadFile("logs/events.log");
  EXPECT_EQ(trace.find("p4ssw0rd"), std::string::npos);
  EXPECT_NE(trace.find("POP3password: ********"), std::string::npos);
  EXPECT_EQ(events.find("p4ssw0rd"), std::string::npos);
  EXPECT_NE(events.find("login with ********"), std::string::npos);
}

}  // namespace
