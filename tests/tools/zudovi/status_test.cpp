// zudovi status shows a prepared gateway (under a profile) as it stands:
// connector, spool service, queue files, store counts, last events.
#include <unistd.h>

#include <cstdio>

#include "platform/store/store_database.h"
#include "tests/tools/zudovi/connector_fixture.h"

namespace zudovi_tool_test {
namespace {

using stz::store::StoreDatabase;

using StatusTest = ConnectorTest;

// A pid no process has: that of a child that has ended.
pid_t DeadPid() {
  // The child leaves at once through _exit, so none of the test process's exit handlers run in it.
  // waitpid reaps it, so the number names neither a live process nor a zombie when status looks it
  // up.
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// Creates the folder with any parents and writes count one-byte files. For count 2 and ".eml" that
// gives SMTP-0-host-0.eml and SMTP-0-host-1.eml, so calls with another extension in the same
// folder never collide.
void PutFiles(const fs::path& folder, int count, const char* extension) {
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) WriteFile(folder / ("SMTP-0-host-" + std::to_string(i) + extension), "x");
}

// Outbox 6 messages; 3 sent (one refused, one confirmed), 1 of the rest
// taken; 2 received.
void FillStore(const fs::path& path) {
  std::string error;
  auto db = StoreDatabase::Open(path.string(), &error);
  // An ASSERT in a void helper returns from FillStore only; the test records the failure and goes
  // on.
  ASSERT_TRUE(db) << error;
  stz::store::OutgoingMessage m;
  m.from = {"SMTP", "gateway1@stz.test"};
  m.recipients = {{"SMTP", "peer@stz.test"}};
  int64_t id = 0;
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(db->Enqueue(m, &id));
  // Three of the six are marked sent, one of them with 1 where the others pass 0. The expected
  // line counts one refused or failed and, after ConfirmTicket, one confirmed.
  ASSERT_EQ(db->MarkSent(1, 0, "AAA1", 100), 0u);
  ASSERT_EQ(db->MarkSent(2, 0, "AAA2", 100), 0u);
  ASSERT_EQ(db->MarkSent(3, 1, "AAA3", 100), 0u);
  ASSERT_EQ(db->ConfirmTicket("AAA2", 200), 0u);
  stz::store::OutgoingMessage taken;
  // Takes the oldest message still waiting, under this process's pid. 6 - 3 = 3 wait, and the
  // taken one still counts among them, which gives "waiting 3 (taken 1)".
  ASSERT_EQ(db->TakeOldest(getpid(), &id, &taken), 0u);
  stz::store::ReceivedMessage r;
  r.from = {"SMTP", "peer@stz.test"};
  ASSERT_EQ(db->StoreReceived(r, 100, &id), 0u);
  ASSERT_EQ(db->StoreReceived(r, 100, &id), 0u);
}

TEST_F(StatusTest, ShowsThePreparedStateOfAGatewayUnderItsProfile) {
  fs::permissions(home_, fs::perms::owner_all);  // no warning event to push the prepared ones out
  // Profile B plus a registered spool service key for it. Its ImagePath exists but nothing runs
  // it, so status reports the service as stopped rather than not registered.
  WriteRegistry(GatewayKey("\"OutputMessageFlags\"=dword:00000000\r\n", "B") +
                "\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\SLNSPOOLSVC_B]\r\n"
                "\"ImagePath\"=\"/bin/true\"\r\n");
  // Two .eml files and one .eml.part in In give "2 (+1 other)". The file in In/Bad is reported on
  // its own line and not added to In's count.
  PutFiles(mail() / "In", 2, ".eml");
  PutFiles(mail() / "In", 1, ".eml.part");
  PutFiles(mail() / "In" / "Bad", 1, ".eml");
  PutFiles(mail() / "Out", 3, ".eml");
  PutFiles(mail() / "Sent", 4, ".eml");
  PutFiles(mail() / "Trash", 5, ".eml");
  FillStore(home_ / "store-B.db");
  // The pid file holds the pid of an ended child plus a trailing newline, which status must read
  // through to report the stale pid file.
  const pid_t dead = DeadPid();
  fs::create_directories(home_ / "run");
  WriteFile(home_ / "run" / "connector_B.pid", std::to_string(dead) + "\n");
  fs::create_directories(home_ / "logs");
  std::string events;
  // Twelve lines numbered 01 to 12. The expectations below require 03 and 12 but not 02, so status
  // shows the last ten.
  for (int i = 1; i <= 12; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "2026-01-01 00:00:%02d pid 1 tid 1 cat 1 60020010 event %02d\n", i, i);
    events += line;
  }
  WriteFile(home_ / "logs" / "events.log", events);

  // --profile B makes every name carry the B suffix: store-B.db, connector_B.pid and
  // SLNSPOOLSVC_B.
  const ToolRun r = Run({"status", "--profile", "B"});
  EXPECT_EQ(r.rc, 0) << r.err;
  const std::string folder_lines[] = {
      "  In          2 (+1 other)  " + (mail() / "In").string() + "\n",
      "  In/Bad      1  " + (mail() / "In" / "Bad").string() + "\n",
      "  Out         3  " + (mail() / "Out").string() + "\n",
      "  Sent        4  " + (mail() / "Sent").string() + "\n",
      "  Trash       5  " + (mail() / "Trash").string() + "\n",
  };
  for (const std::string& line : folder_lines) EXPECT_TRUE(Contains(r.out, line)) << line << r.out;
  for (const std::string& line :
       {"connector: not running (stale pid file of pid " + std::to_string(dead) + ")\n",
        std::string("spool service SLNSPOOLSVC_B: stopped\n"),
        "store " + (home_ / "store-B.db").string() + ":\n",
        std::string("  waiting 3 (taken 1), sent 3 (confirmed 1, refused or failed 1), received 2\n"),
        std::string("last events:\n  2026-01-01 00:00:03 pid 1 tid 1 cat 1 60020010 event 03\n"),
        std::string("event 12\n")})
    EXPECT_TRUE(Contains(r.out, line)) << line << r.out;
  EXPECT_FALSE(Contains(r.out, "event 02")) << r.out;
}

// No profile and nothing prepared: the unsuffixed names are used, and each part reports its empty
// state.
TEST_F(StatusTest, AGatewayWithNothingYetSaysSo) {
  WriteRegistry(GatewayKey("\"OutputMessageFlags\"=dword:00000000\r\n"));
  const ToolRun r = Run({"status"});
  EXPECT_EQ(r.rc, 0) << r.err;
  for (const std::string& line :
       {std::string("connector: not running\n"), std::string("spool service SLNSPOOLSVC: not registered\n"),
        "  In          0  " + (mail() / "In").string() + "\n",
        "store " + (home_ / "store.db").string() + ": no database yet\n"})
    EXPECT_TRUE(Contains(r.out, line)) << line << r.out;
  // status only reads, so asking about a missing store does not create it.
  EXPECT_FALSE(fs::exists(home_ / "store.db"));
}

}  // namespace
}  // namespace zudovi_tool_test
