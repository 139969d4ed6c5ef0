/*
 * Checks how the library loads a gateway's configuration. Each test writes registry values through
 * the fixture's WriteRegistry, calls Init, loads with ZUDOVI_ConfigLoadParams and takes a copy of
 * the loaded record with ZUDOVI_ConfigGetParams. The cases cover the folder layout under the mail
 * root, the connection block for each ConnType from 0 to 3, the required values whose absence ends
 * a load with a logged event, and the writers ZUDOVI_ConfigSetExconn and ZUDOVI_ConfigSetLnconn. A
 * load can be repeated after the registry changes without another Init. A full Initialize and
 * UnInitialize cycle clears the record, the profile, the echo flag and the trace.
 */
#include <cstring>
#include <memory>

#include "platform/os/path.h"
#include "platform/qncom/dlog.h"
#include "tests/zudovi/frame_fixture.h"
#include "zudovi/frame.h"

namespace stz::testing {
namespace {

class ConfigTest : public FrameTest {
 protected:
  // The mail root that the SMTP values name, inside the test's home.
  std::string Root() { return home_ + "/mail"; }

  // The application's values for an SMTP connection.
  std::string Smtp(const std::string& more = "") {
    // ConnType 0 plus the six values that RequiredValueTest removes one at a time. Each value ends
    // in \r\n, which that removal relies on, and more is appended after the last one.
    return "\"ConnType\"=dword:00000000\r\n\"ConnName\"=\"smtp1\"\r\n\"INITmail_root\"=\"" + Root() +
           "\"\r\n\"SMTPserver\"=\"mail.example.org\"\r\n\"my_email\"=\"gw@example.org\"\r\n"
           "\"POP3server\"=\"pop.example.org\"\r\n\"POP3mailbox\"=\"box@example.org\"\r\n"
           "\"POP3password\"=\"s3cret\"\r\n" + more;
  }

  // The name is copied into a writable 64-byte array and passed from there; snprintf cuts it at 63
  // characters.
  int32_t Load(const char* program = "connector") {
    char name[64];
    std::snprintf(name, sizeof name, "%s", program);
    return ZUDOVI_ConfigLoadParams(name);
  }

  // Each call takes a fresh copy of the loaded record, so changing one copy leaves the library's
  // record and later copies as loaded.
  std::unique_ptr<GwParams> Params() {
    auto p = std::make_unique<GwParams>();
    ZUDOVI_ConfigGetParams(p.get());
    return p;
  }
};

TEST_F(ConfigTest, SmtpConnectionWithDefaultsAndFolders) {
  WriteRegistry(Smtp());
  Init();
  ASSERT_EQ(Load(), 0);
  auto p = Params();
  // 20 * 1048576 = 20971520 bytes, since the SMTP values set no limit.
  EXPECT_EQ(p->msg_size_limit, 20u * 1048576u);
  // Every folder path ends in the separator, and each subfolder nests under its parent.
  const std::string sep(1, platform::kPathSeparator);
  EXPECT_EQ(p->mail_root, Root() + sep);
  EXPECT_EQ(p->mail_in, Root() + sep + "In" + sep);
  EXPECT_EQ(p->mail_in_bad, Root() + sep + "In" + sep + "Bad" + sep);
  EXPECT_EQ(p->mail_out, Root() + sep + "Out" + sep);
  EXPECT_EQ(p->mail_out_bad, Root() + sep + "Out" + sep + "Bad" + sep);
  EXPECT_EQ(p->mail_trash, Root() + sep + "Trash" + sep);
  EXPECT_EQ(p->mail_sent, Root() + sep + "Sent" + sep);
  // The load also creates all six folders.
  for (const char* dir : {p->mail_in, p->mail_in_bad, p->mail_out, p->mail_out_bad, p->mail_trash, p->mail_sent})
    EXPECT_TRUE(platform::env()->DirExists(dir)) << dir;
  const ZUDOVI_CONN_INFO& ci = p->conn_info;
  EXPECT_STREQ(ci.type, "SMTP");
  EXPECT_STREQ(ci.subtype, "SMTP");
  EXPECT_STREQ(ci.name, "smtp1");
  const ZUDOVI_SP_SERVER& sp = ci.server.sp_server;
  // With no values in the registry, the timeout is 15 and the ports are the standard SMTP and POP3
  // ones.
  EXPECT_EQ(sp.timeout, 15u);
  EXPECT_EQ(sp.smtp_port, 25u);
  EXPECT_EQ(sp.pop3_port, 110u);
  EXPECT_STREQ(sp.smtp_server, "mail.example.org");
  EXPECT_EQ(sp.orig_count, 1u);  // no additional addresses is a normal set-up
  EXPECT_STREQ(sp.orig_addr[0].addr, "gw@example.org");
  EXPECT_STREQ(sp.pop3_dn, "box");  // from the mailbox name, cut at '@'
  EXPECT_STREQ(sp.pop3_password, "s3cret");
}

TEST_F(ConfigTest, MailRootFallsBackToHome) {
  // Only a ConnType of 5 and no INITmail_root. The home variable is pointed into the test folder
  // so that the fallback root is known.
  WriteRegistry("\"ConnType\"=dword:00000005");
  std::string old_home;
  platform::env()->GetEnv(platform::kHomeVariable, &old_home);
  testing::SetEnvVar(platform::kHomeVariable, home_ + "/profile");
  Init();
  // The folders are still set up under the fallback root before the unknown connection type fails
  // the load, as the checks below show.
  EXPECT_EQ(Load(), static_cast<int32_t>(0xE0020011));  // ConnType 5
  // Restored right after the load. The EXPECTs above do not leave the test early, so this line
  // always runs.
  testing::SetEnvVar(platform::kHomeVariable, old_home);
  auto p = Params();
  EXPECT_EQ(p->mail_root, home_ + "/profile" + platform::kPathSeparator);
  EXPECT_TRUE(platform::env()->DirExists(home_ + "/profile/Out/Bad"));
  EXPECT_NE(Events().find("Can't get connection type"), std::string::npos);
}

TEST_F(ConfigTest, AdditionalOriginatorAddressesAreCounted) {
  std::string key = "Software\\QUENTARA\\stelvin-gw-M\\smtp_";
  // The smtp_ key holds smtp_total 2 and one subkey per extra address, each with its address under
  // the value smtp_.
  WriteRegistry(Smtp("\"POP3dn\"=\"Gateway\"\r\n"),
                "[HKEY_LOCAL_MACHINE\\" + key + "]\r\n\"smtp_total\"=dword:00000002\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\" + key + "\\0]\r\n\"smtp_\"=\"a@example.org\"\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\" + key + "\\1]\r\n\"smtp_\"=\"b@example.org\"\r\n");
  Init();
  ASSERT_EQ(Load(), 0);
  auto p = Params();
  const ZUDOVI_SP_SERVER& sp = p->conn_info.server.sp_server;
  // 3 = my_email at index 0 plus the two extra addresses at 1 and 2.
  EXPECT_EQ(sp.orig_count, 3u);
  EXPECT_STREQ(sp.orig_addr[1].addr, "a@example.org");
  EXPECT_STREQ(sp.orig_addr[2].addr, "b@example.org");
  // An explicit POP3dn is used as given, instead of the name cut from the mailbox.
  EXPECT_STREQ(sp.pop3_dn, "Gateway");
}

TEST_F(ConfigTest, OverlargeCountsAreCut) {
  std::string key = "Software\\QUENTARA\\stelvin-gw-M\\smtp_";
  // smtp_total is 0x30 = 48, and 48 subkeys follow, each address naming its index.
  std::string subkeys = "[HKEY_LOCAL_MACHINE\\" + key + "]\r\n\"smtp_total\"=dword:00000030\r\n";
  for (int i = 0; i < 48; ++i)
    subkeys += "[HKEY_LOCAL_MACHINE\\" + key + "\\" + std::to_string(i) + "]\r\n\"smtp_\"=\"x" +
               std::to_string(i) + "@example.org\"\r\n";
  WriteRegistry(Smtp(), subkeys);
  Init();
  ASSERT_EQ(Load(), 0);
  auto p = Params();
  // The count is cut to 10 slots: my_email at 0, then x0 to x8 at 1 to 9, so x9 and every later
  // address are dropped.
  EXPECT_EQ(p->conn_info.server.sp_server.orig_count, 10u);
  EXPECT_STREQ(p->conn_info.server.sp_server.orig_addr[9].addr, "x8@example.org");
}

// A value name to drop from Smtp() and a piece of the event text that its absence must log.
struct RequiredCase {
  const char* missing;
  const char* text;
};

class RequiredValueTest : public ConfigTest, public ::testing::WithParamInterface<RequiredCase> {};

TEST_P(RequiredValueTest, MissingValueEndsTheLoad) {
  std::string values = Smtp();
  std::string needle = std::string("\"") + GetParam().missing + "\"=";
  size_t at = values.find(needle);
  ASSERT_NE(at, std::string::npos);
  // Erases from the opening quote through the next \r\n. For ConnName the length is that \r\n's
  // position + 2 - at, which removes the ConnName value together with its line end.
  values.erase(at, values.find("\r\n", at) + 2 - at);
  WriteRegistry(values);
  Init();
  EXPECT_NE(Load(), 0);  // the status of the read that failed
  EXPECT_NE(Events().find(GetParam().text), std::string::npos) << GetParam().missing;
}

INSTANTIATE_TEST_SUITE_P(Smtp, RequiredValueTest,
                         ::testing::Values(RequiredCase{"ConnName", "Can't get connection name"},
                                           RequiredCase{"SMTPserver", "Can't get smtp server ip or fqdn"},
                                           RequiredCase{"my_email", "Can't get smtp return address"},
                                           RequiredCase{"POP3server", "Can't get pop3 server ip or fqdn"},
                                           RequiredCase{"POP3mailbox", "Can't get username (mailbox name)"},
                                           RequiredCase{"POP3password", "Can't get password for mailbox access"}));

TEST_F(ConfigTest, QueueConnectionFormsItsOriginator) {
  // ConnType 3 with queue name GW.IN and manager QM1, and an extended address file that does not
  // exist yet.
  WriteRegistry("\"ConnType\"=dword:00000003\r\n\"ConnName\"=\"mq\"\r\n\"INITmail_root\"=\"" + Root() +
                "\"\r\n\"WSMQdn\"=\"Queue GW\"\r\n\"WSMQqueue\"=\"GW.IN\"\r\n\"WSMQmanager\"=\"QM1\"\r\n"
                "\"OutputMessageFlags\"=dword:00040002\r\n\"ExtendedAddressFilePath\"=\"" + home_ + "/ext.txt\"");
  Init();
  // A missing extended address file fails the load with a negative status. Creating the file and
  // loading again, with no new Init, succeeds.
  EXPECT_LT(Load(), 0);
  EXPECT_NE(Events().find("Invalid extaddr filepath"), std::string::npos);
  std::ofstream(home_ + "/ext.txt") << "x";
  ASSERT_EQ(Load(), 0);
  auto p = Params();
  EXPECT_STREQ(p->conn_info.type, "SMTP");
  EXPECT_STREQ(p->conn_info.subtype, "WSMQS");
  EXPECT_EQ(p->conn_info.server.sp_server.orig_count, 1u);
  // The only originator is formed as queue@manager.
  EXPECT_STREQ(p->conn_info.server.sp_server.orig_addr[0].addr, "GW.IN@QM1");
  // Of 0x00040002, only the 0x40000 bit is kept.
  EXPECT_EQ(p->queue_output_flags, 0x40000u);
  EXPECT_EQ(p->ext_addr_file, home_ + "/ext.txt");
}

TEST_F(ConfigTest, ExchangeReadsUserValuesFirstAndWritesBoth) {
  // The machine key has EXDN "Machine DN" and the user hive has "User DN". The user's value wins,
  // and the other values come from the machine key.
  WriteRegistry("\"ConnType\"=dword:00000001\r\n\"ConnName\"=\"exch\"\r\n\"INITmail_root\"=\"" + Root() +
                    "\"\r\n\"EXDN\"=\"Machine DN\"\r\n\"EXAddr\"=\"/o=Org/cn=gw\"\r\n"
                    "\"EXrfc822AddrNum\"=dword:00000001\r\n\"EXrfc822Addr_0\"=\"gw@example.org\"\r\n"
                    "\"Password\"=\"pw\"",
                "[HKEY_CURRENT_USER\\Software\\QUENTARA\\stelvin-gw-M]\r\n\"EXDN\"=\"User DN\"\r\n");
  Init();
  ASSERT_EQ(Load(), 0);
  auto p = Params();
  const ZUDOVI_EX_SERVER& ex = p->conn_info.server.ex_server;
  EXPECT_STREQ(ex.ex_dn, "User DN");
  EXPECT_STREQ(ex.ex_addr, "/o=Org/cn=gw");
  EXPECT_EQ(ex.rfc822_count, 1u);
  EXPECT_STREQ(ex.rfc822addr[0].addr, "gw@example.org");
  EXPECT_STREQ(ex.password, "pw");
  // The first letter of ConnName "exch".
  EXPECT_EQ(ex.conn_name[0], 'e');

  std::strcpy(p->conn_info.server.ex_server.ex_addr, "/o=Org/cn=new");
  // Writes the changed block both to the user hive and to the configuration that SLN_GetConfig(0)
  // reads; both are checked below.
  ZUDOVI_ConfigSetExconn(p.get());
  char value[260] = {};
  EXPECT_EQ(SLN_ConfGetString("Software\\QUENTARA\\stelvin-gw-M", "EXAddr", value, sizeof value, kHiveUser), 0u);
  EXPECT_STREQ(value, "/o=Org/cn=new");
  EXPECT_EQ(SLN_ConfReadString(SLN_GetConfig(0), "EXAddr", value, sizeof value), 0u);
  EXPECT_STREQ(value, "/o=Org/cn=new");
  EXPECT_STREQ(Params()->conn_info.server.ex_server.ex_addr, "/o=Org/cn=gw");  // memory keeps the load
}

TEST_F(ConfigTest, NotesLocationIsFoundWithoutRegardToCase) {
  // ConnType 2. ConnName "Office" is the location name that ZUDOVI_ConfigFindLocation matches.
  WriteRegistry("\"ConnType\"=dword:00000002\r\n\"ConnName\"=\"Office\"\r\n\"INITmail_root\"=\"" + Root() +
                "\"\r\n\"LNDN\"=\"Gate Way\"\r\n\"LNAddr\"=\"GW/Org\"\r\n\"LNrfc822Addr\"=\"gw@example.org\"");
  Init();
  ASSERT_EQ(Load(), 0);
  ZUDOVI_LOTUS_BLOCK block;
  // Every byte is 0x5A before the failed lookup, so any write the lookup made would show at the
  // byte checked below.
  std::memset(&block, 0x5A, sizeof block);
  EXPECT_EQ(ZUDOVI_ConfigFindLocation("elsewhere", &block), 0);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&block)[100], 0x5A);  // untouched
  // Matched against "Office" without regard to case; a hit returns 1 and fills the block.
  ASSERT_EQ(ZUDOVI_ConfigFindLocation("OFFICE", &block), 1);
  EXPECT_STREQ(block.ln_dn, "Gate Way");
  EXPECT_STREQ(block.ln_addr, "GW/Org");
  EXPECT_STREQ(block.rfc822_addr, "gw@example.org");

  std::strcpy(block.ln_addr, "GW2/Org");
  block.location_name = nullptr;  // a caller's copy must not replace our pointer
  // Stores the changed address; the next lookup, in lower case, returns it.
  ZUDOVI_ConfigSetLnconn(&block);
  EXPECT_EQ(ZUDOVI_ConfigFindLocation("office", &block), 1);
  EXPECT_STREQ(block.ln_addr, "GW2/Org");
}

// A connection of another type finds nothing, even under its own connection name.
TEST_F(ConfigTest, FindLocationOnOtherConnectionsFindsNothing) {
  WriteRegistry(Smtp());
  Init();
  ASSERT_EQ(Load(), 0);
  ZUDOVI_LOTUS_BLOCK block{};
  EXPECT_EQ(ZUDOVI_ConfigFindLocation("smtp1", &block), 0);
}

TEST_F(ConfigTest, RootThatCannotBeCreated) {
  // A plain file where a folder is needed makes the root below impossible to create.
  std::ofstream(home_ + "/file") << "x";
  std::string values = "\"ConnType\"=dword:00000000\r\n\"INITmail_root\"=\"" + home_ + "/file/mail\"";
  WriteRegistry(values + "\r\n\"MainFlags\"=dword:00000001");
  Init();
  EXPECT_EQ(Load(), 0);  // cluster mode: the disk may be another node's
  // In cluster mode, with the root missing, the folders are left empty.
  EXPECT_STREQ(Params()->mail_in, "");
  // The same values without MainFlags. Load rereads the registry without another Init.
  WriteRegistry(values);
  EXPECT_EQ(Load(), static_cast<int32_t>(0xE0020004));
  EXPECT_NE(Events().find("CreateDirectory: mail root"), std::string::npos);
}

// One process using the library again and again, as the tool and a
// restarted connector do: each cycle reads under its own profile and echo
// flag and starts from the record and the trace of a fresh process.
TEST_F(ConfigTest, EachCycleHasItsOwnProfileEchoRecordAndTrace) {
  // Created first so that the default queue connection loads.
  std::ofstream(home_ + "/ext.txt") << "x";
  // The default key holds a queue connection with tracing on into cycle.txt. Profile P1 holds the
  // SMTP values, without the extended address file or output flags.
  WriteRegistry("\"ConnType\"=dword:00000003\r\n\"ConnName\"=\"mq\"\r\n\"INITmail_root\"=\"" + Root() +
                    "\"\r\n\"WSMQdn\"=\"d\"\r\n\"WSMQqueue\"=\"q\"\r\n\"WSMQmanager\"=\"m\"\r\n"
                    "\"OutputMessageFlags\"=dword:00040000\r\n\"ExtendedAddressFilePath\"=\"" + home_ +
                    "/ext.txt\"\r\n\"dbgout\"=dword:00000001\r\n\"Filename\"=\"cycle.txt\"",
                "[HKEY_LOCAL_MACHINE\\Software\\QUENTARA\\stelvin-gw-M\\P1]\r\n" + Smtp() + "\r\n");
  // Where the trace from the default key's dbgout setting is expected for the program "connector".
  const std::string trace = home_ + "/logs/cycle.connector";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Echo off and no profile, so the default key's queue connection is read.
    ASSERT_EQ(ZUDOVI_Initialize(0, nullptr), 0);
    ASSERT_EQ(Load(), 0);
    EXPECT_STREQ(Params()->conn_info.name, "mq");
    EXPECT_EQ(Params()->ext_addr_file, home_ + "/ext.txt");
    EXPECT_FALSE(EchoOn());
    ZUDOVI_UnInitialize();
    EXPECT_STREQ(Params()->ext_addr_file, "") << "the record goes with the cycle";
    const size_t traced = std::filesystem::file_size(trace);
    // Written after UnInitialize, this line must not reach the trace file.
    dlog("between the cycles");
    EXPECT_EQ(std::filesystem::file_size(trace), traced) << "the trace goes with the cycle";

    ::testing::internal::CaptureStdout();
    const int32_t init = ZUDOVI_Initialize(1, "P1");
    const int32_t load = Load();
    EXPECT_TRUE(EchoOn());
    std::string echoed = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(init, 0);
    ASSERT_EQ(load, 0) << Events();
    EXPECT_NE(echoed.find("profile=P1"), std::string::npos);
    EXPECT_STREQ(Profile(), "P1");
    auto p = Params();
    EXPECT_STREQ(p->conn_info.name, "smtp1");
    // Nothing of the default key's queue settings carries over into P1.
    EXPECT_STREQ(p->ext_addr_file, "");
    EXPECT_EQ(p->queue_output_flags, 0u);
    ZUDOVI_UnInitialize();
    EXPECT_FALSE(EchoOn());
    EXPECT_EQ(Profile(), nullptr);
  }
  const std::string events = Events();
  ZUDOVI_UnInitialize();  // once more: there is nothing left to undo
  // A second UnInitialize logs no event.
  EXPECT_EQ(Events(), events);
}

}  // namespace
}  // namespace stz::testing
