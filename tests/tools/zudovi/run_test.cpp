// zudovi run: the connector stops cleanly on a signal, refuses to run twice,
// and ends with a failure and its reason when a worker stops the library.
#include <sys/stat.h>

#include "tests/tools/zudovi/connector_fixture.h"

namespace zudovi_tool_test {
namespace {

// These are .reg lines appended inside the gateway key. kInDirOff sets RunInDir to 0.
constexpr const char* kOutputFlags = "\"OutputMessageFlags\"=dword:00000000\r\n";
const std::string kInDirOff = "\"RunInDir\"=dword:00000000\r\n";
// This bounds how long a start may take before its "running" line.
constexpr std::chrono::seconds kStartLimit{30};

class RunTest : public ConnectorTest {
 protected:
  // This is the default profile's pid file; profile A's is connector_A.pid.
  fs::path PidFile() const { return home_ / "run" / "connector.pid"; }

  // Starts the connector and waits until it says it runs.
  pid_t StartRunning() {
    // If the wait times out the expectation fails, but the pid is still returned so the caller can
    // stop the process.
    const pid_t pid = Start({"run"});
    EXPECT_TRUE(WaitFor([&] { return Contains(ReadFile(bg_out()), "zudovi run: running"); }, kStartLimit))
        << ReadFile(bg_out()) << ReadFile(bg_err());
    return pid;
  }
};

TEST_F(RunTest, StopsCleanlyOnASignalAndRefusesASecondConnector) {
  // One worker switched off by its registry value; the others run.
  WriteRegistry(GatewayKey(kOutputFlags + kInDirOff));
  MakePki();
  const pid_t pid = StartRunning();
  // The start line lists the workers that run; this is the list left with RunInDir switched off.
  EXPECT_TRUE(Contains(ReadFile(bg_out()), "): outgoing worker, send test, cleanup;")) << ReadFile(bg_out());
  // The pid file holds the pid and a newline and is readable by its owner only.
  EXPECT_EQ(ReadFile(PidFile()), std::to_string(pid) + "\n");
  struct stat st{};
  ASSERT_EQ(stat(PidFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // While the first connector lives, a second run fails with exit 1 and names it; status reports
  // the same pid.
  const ToolRun second = Run({"run"});
  EXPECT_EQ(second.rc, 1);
  EXPECT_TRUE(Contains(second.err, "a connector runs already (pid " + std::to_string(pid) + ")")) << second.err;
  EXPECT_TRUE(Contains(Run({"status"}).out, "connector: running (pid " + std::to_string(pid) + ")"));

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  // SIGTERM must end the connector with status 0, remove the pid file, print "stopped" and log the
  // stop event with the pid.
  EXPECT_EQ(WaitExit(pid, 40), 0) << ReadFile(bg_err());
  EXPECT_FALSE(fs::exists(PidFile()));
  EXPECT_TRUE(Contains(ReadFile(bg_out()), "zudovi run: stopped\n")) << ReadFile(bg_out());
  EXPECT_TRUE(Contains(ReadFile(home_ / "logs" / "events.log"), "Connector stopped (pid " + std::to_string(pid) + ")."));

  // The pid file of a connector that died is replaced; Ctrl-C stops as SIGTERM does.
  WriteFile(PidFile(), std::to_string(pid) + "\n");
  // The pid file now names a process that has exited; the new run must take it over rather than
  // refuse.
  const pid_t next = StartRunning();
  EXPECT_EQ(ReadFile(PidFile()), std::to_string(next) + "\n");
  ASSERT_EQ(kill(next, SIGINT), 0);
  EXPECT_EQ(WaitExit(next, 40), 0) << ReadFile(bg_err());
  EXPECT_FALSE(fs::exists(PidFile()));
}

// Each profile has its own key and pid file, so two connectors run at once without either
// refusing.
TEST_F(RunTest, ConnectorsOfTwoProfilesRunSideBySide) {
  WriteRegistry(GatewayKey(kOutputFlags) + GatewayKey(kOutputFlags, "A"));
  MakePki();
  const pid_t plain = StartRunning();
  // It is started directly with its own out and err files, because bg_out and bg_err belong to the
  // plain connector.
  const pid_t a = Spawn(tool_, {"run", "--profile", "A"}, root_ / "a.out", root_ / "a.err");
  EXPECT_TRUE(WaitFor([&] { return fs::exists(home_ / "run" / "connector_A.pid"); }, kStartLimit))
      << ReadFile(root_ / "a.err");
  EXPECT_TRUE(Contains(Run({"status", "--profile", "A"}).out, "connector: running (pid " + std::to_string(a) + ")"));
  for (const pid_t pid : {plain, a}) {
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitExit(pid, 40), 0);
  }
  EXPECT_FALSE(fs::exists(home_ / "run" / "connector_A.pid"));
}

// In every case the connector exits 1, prints its reasons on stderr and leaves no pid file. It
// also logs E0020011 with the tid equal to the pid, meaning from its main thread. The last case's
// key has no ConnType, so loading fails before any worker starts.
TEST_F(RunTest, AStopRaisedByAWorkerOrAFailedStartEndsWithTheReason) {
  const struct {
    const char* what;
    bool pki;
    std::string registry_extra;
    bool config_loads;
    std::vector<const char*> reason;  // on stderr
  } kCases[] = {
      {"the engine cannot start", false, kOutputFlags, true,
       {"a worker stopped the library", "no working certificate"}},
      {"unreadable flags", true, "\"OutputMessageFlags\"=\"all\"\r\n", true,
       {"a worker stopped the library", "The configuration value OutputMessageFlags could not be read."}},
      {"a worker switch that is not a number", true, std::string(kOutputFlags) + "\"RunCleanup\"=\"yes\"\r\n", true,
       {"the registry value RunCleanup cannot be read as a dword"}},
      {"no connection type", true, "", false, {"the configuration could not be loaded", "Can't get connection type"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The first case runs without pki; it is made once for the later cases and then kept.
    if (c.pki && !fs::exists(home_ / "pki")) MakePki();
    // When config_loads is false, the key written holds only INITmail_root.
    if (c.config_loads)
      WriteRegistry(GatewayKey(c.registry_extra));
    else  // a mail root and nothing else
      WriteRegistry("\r\n[HKEY_LOCAL_MACHINE\\Software\\QUENTARA\\stelvin-gw-M]\r\n\"INITmail_root\"=\"" +
                    mail().string() + "\"\r\n");
    const pid_t pid = Start({"run"});
    EXPECT_EQ(WaitExit(pid, 40), 1);
    const std::string err = ReadFile(bg_err());
    for (const char* part : c.reason) EXPECT_TRUE(Contains(err, part)) << err;
    EXPECT_FALSE(fs::exists(PidFile()));
    // The event log tells it too, from the connector's own process.
    EXPECT_TRUE(Contains(ReadFile(home_ / "logs" / "events.log"),
                         " pid " + std::to_string(pid) + " tid " + std::to_string(pid) + " cat 1 E0020011 Connector: "));
  }
}

}  // namespace
}  // namespace zudovi_tool_test
