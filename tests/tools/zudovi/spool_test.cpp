// zudovi spool: a gateway's Out carried into its peer's In and its own Sent,
// safe against a kill at any instant, as a service of the service manager.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "platform/qncom/qncom.h"
#include "stzudovi.h"
#include "tests/tools/zudovi/tool_fixture.h"

namespace zudovi_tool_test {
namespace {

using Files = std::map<std::string, std::string>;
using Clock = std::chrono::steady_clock;

constexpr const char* kGatewayKey = "HKEY_LOCAL_MACHINE\\Software\\QUENTARA\\stelvin-gw-M";

// The regular files of a folder (not below it), name to content.
Files FilesIn(const fs::path& dir) {
  Files files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file()) files[e.path().filename().string()] = ReadFile(e.path());
  return files;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class SpoolTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    gw_ = root_ / "gw";
    peer_ = root_ / "peer";
    fs::create_directories(gw_ / "Out");
    fs::create_directories(peer_);
  }

  // The gateway's configuration; extra: more lines of its key.
  void Configure(const std::string& extra = "", const std::string& profile = "") {
    const std::string key = profile.empty() ? kGatewayKey : std::string(kGatewayKey) + "\\" + profile;
    WriteFile(home_ / "registry.reg", "REGEDIT4\r\n\r\n[" + key + "]\r\n\"INITmail_root\"=\"" + gw_.string() +
                                          "\"\r\n\"ConnType\"=dword:00000001\r\n\"ConnName\"=\"A\"\r\n" + extra);
    chmod((home_ / "registry.reg").c_str(), 0600);
  }
  void ConfigurePeer(const fs::path& peer) { Configure("\"SpoolPeerIn\"=\"" + peer.string() + "\"\r\n"); }

  void Queue(const std::string& name, const std::string& text) { WriteFile(gw_ / "Out" / name, text); }
  std::string Log(const std::string& name = "spool.log") { return ReadFile(home_ / "logs" / name); }

  // Every "*.eml" in the peer's In.
  Files Arrived() {
    Files eml;
    for (const auto& [name, text] : FilesIn(peer_))
      if (name.ends_with(".eml")) eml[name] = text;
    return eml;
  }
  // The same after a run, which leaves no temporary there.
  Files Delivered() {
    for (const auto& [name, text] : FilesIn(peer_)) EXPECT_FALSE(name.ends_with(".spool.tmp")) << name;
    return Arrived();
  }

  fs::path gw_, peer_;
};

TEST_F(SpoolTest, CarriesCompleteFilesAndNeverReplacesOneInThePeersIn) {
  ConfigurePeer(peer_);
  const std::string cyrillic = "\xCF\xE8\xF1\xFC\xEC\xEE.eml";  // windows-1251 bytes
  Queue("a.tag.eml", "new a");
  Queue("b c.eml", "b");
  Queue(cyrillic, "c");
  Queue("d.eml.tmp", "being saved");
  fs::create_directories(gw_ / "Out" / "Bad");
  WriteFile(gw_ / "Out" / "Bad" / "bad.eml", "bad");
  WriteFile(peer_ / "a.tag.eml", "old a");

  ToolRun r = Run({"spool", "--once"});
  ASSERT_EQ(r.rc, 0) << r.err << Log();
  EXPECT_EQ(r.out, "carried 3, kept 0\n");
  EXPECT_EQ(Delivered(), (Files{{"a.tag.eml", "old a"}, {"a-1.tag.eml", "new a"}, {"b c.eml", "b"}, {cyrillic, "c"}}));
  EXPECT_EQ(FilesIn(gw_ / "Out"), (Files{{"d.eml.tmp", "being saved"}}));
  EXPECT_EQ(FilesIn(gw_ / "Out" / "Bad"), (Files{{"bad.eml", "bad"}}));
  EXPECT_EQ(FilesIn(gw_ / "Sent"), (Files{{"a.tag.eml", "new a"}, {"b c.eml", "b"}, {cyrillic, "c"}}));
  const std::string log = Log();
  EXPECT_TRUE(Contains(log, "carried a.tag.eml -> " + (peer_ / "a-1.tag.eml").string() + " (5 bytes)\n")) << log;
  EXPECT_TRUE(Contains(log, "carried b c.eml -> " + (peer_ / "b c.eml").string() + " (1 bytes)\n")) << log;
  struct stat st;
  ASSERT_EQ(stat((home_ / "logs" / "spool.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The same name again: a further number in the peer's In and in Sent.
  Queue("a.tag.eml", "newer a");
  ASSERT_EQ(Run({"spool", "--once"}).rc, 0);
  EXPECT_EQ(Delivered()["a-2.tag.eml"], "newer a");
  EXPECT_EQ(FilesIn(gw_ / "Sent")["a-1.tag.eml"], "newer a");
}

TEST_F(SpoolTest, OddEntriesInOutNeitherBlockNorBreakAPass) {
  ConfigurePeer(peer_);
  const std::string long_name = std::string(250, 'n') + ".eml";
  Queue(long_name, "long");
  WriteFile(peer_ / long_name, "taken");  // its numbered name must be cut to fit
  Queue("line\nbreak.eml", "lb");
  Queue(".hidden.eml", "h");
  Queue("no-extension", "x");
  ASSERT_EQ(mkfifo((gw_ / "Out" / "pipe.eml").c_str(), 0600), 0);  // opening it would wait forever
  fs::create_directories(gw_ / "Out" / "folder.eml");

  ToolRun r = Run({"spool", "--once"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.out, "carried 3, kept 1\n");
  const Files got = Delivered();
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(got.at("line\nbreak.eml"), "lb");
  EXPECT_EQ(got.at(".hidden.eml"), "h");
  EXPECT_EQ(got.at(long_name), "taken");
  const std::string numbered = std::string(249, 'n') + "-1.eml";  // 255 bytes, the most a name may have
  EXPECT_EQ(got.at(numbered), "long");
  EXPECT_TRUE(fs::exists(gw_ / "Out" / "pipe.eml"));
  EXPECT_TRUE(fs::exists(gw_ / "Out" / "no-extension"));
  const std::string log = Log();
  EXPECT_TRUE(Contains(log, "kept pipe.eml in Out: not a regular file")) << log;
  EXPECT_TRUE(Contains(log, "carried line break.eml")) << log;  // one line per file
}

TEST_F(SpoolTest, WithoutAUsablePeerFolderFilesStayInOut) {
  struct Case {
    const char* what;
    std::string registry;
    std::string logged;
  };
  const fs::path missing = root_ / "missing";
  const Case cases[] = {
      {"not configured", "", "waiting: no peer In folder configured (\"SpoolPeerIn\")"},
      {"missing", "\"SpoolPeerIn\"=\"" + missing.string() + "\"\r\n",
       "waiting: the peer In folder " + missing.string() + " does not exist"},
      {"own Out", "\"SpoolPeerIn\"=\"" + (gw_ / "Out").string() + "\"\r\n",
       "waiting: the peer In folder " + (gw_ / "Out").string() + " is this gateway's Out"},
  };
  Queue("a.eml", "a");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Configure(c.registry);
    ToolRun r = Run({"spool", "--once"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(FilesIn(gw_ / "Out"), (Files{{"a.eml", "a"}}));
    EXPECT_TRUE(Contains(Log(), c.logged)) << Log();
  }
  EXPECT_TRUE(FilesIn(gw_ / "Sent").empty());
}

TEST_F(SpoolTest, AFileThatCannotBeWrittenThereStaysAndTheRestGo) {
  ConfigurePeer(peer_);
  fs::create_directories(peer_ / ".a.eml.spool.tmp");  // a folder where its temporary file would go
  Queue("a.eml", "a");
  Queue("b.eml", "b");
  ToolRun r = Run({"spool", "--once"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.out, "carried 1, kept 1\n");
  EXPECT_EQ(Delivered(), (Files{{"b.eml", "b"}}));
  EXPECT_EQ(FilesIn(gw_ / "Out"), (Files{{"a.eml", "a"}}));
  EXPECT_TRUE(fs::is_directory(peer_ / ".a.eml.spool.tmp"));
  EXPECT_TRUE(Contains(Log(), "kept a.eml in Out: cannot write " + (peer_ / ".a.eml.spool.tmp").string())) << Log();
}

TEST_F(SpoolTest, StartRemovesOnlyItsOwnStaleTemporaries) {
  ConfigurePeer(peer_);
  WriteFile(peer_ / ".a.eml.spool.tmp", "partial");
  WriteFile(peer_ / "b.eml.tmp", "someone else's");
  WriteFile(peer_ / ".c", "someone else's");
  ASSERT_EQ(Run({"spool", "--once"}).rc, 0);
  EXPECT_EQ(FilesIn(peer_), (Files{{"b.eml.tmp", "someone else's"}, {".c", "someone else's"}}));
  EXPECT_TRUE(Contains(Log(), "removed the stale temporary " + (peer_ / ".a.eml.spool.tmp").string())) << Log();
}

// A kill at each point of a delivery leaves the source in Out or a complete
// copy in the peer's In (or both); the next run finishes the job.
TEST_F(SpoolTest, AKillAtAnyPointLeavesNoPartialFile) {
  struct Case {
    const char* point;
    bool source_stays;
    size_t copies_after_restart;
  };
  const Case cases[] = {{"mid-temp", true, 1}, {"temp", true, 1}, {"rename", true, 2}, {"sent", false, 1}};
  std::string text(1 << 20, 'x');
  for (size_t i = 0; i < text.size(); i += 77) text[i] = '\n';
  ConfigurePeer(peer_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    fs::remove_all(peer_);
    fs::create_directories(peer_);
    fs::remove_all(gw_ / "Sent");
    Queue("m.eml", text);

    setenv("ZUDOVI_SPOOL_KILL_AT", c.point, 1);
    ToolRun killed = Run({"spool", "--once"});
    unsetenv("ZUDOVI_SPOOL_KILL_AT");
    EXPECT_EQ(killed.rc, -1);  // did not exit by itself
    const Files in = FilesIn(peer_);
    for (const auto& [name, got] : in) {
      if (name.ends_with(".eml")) {
        EXPECT_EQ(got, text) << name;
      }
    }
    EXPECT_EQ(fs::exists(gw_ / "Out" / "m.eml"), c.source_stays);

    ASSERT_EQ(Run({"spool", "--once"}).rc, 0) << Log();
    const Files delivered = Delivered();
    EXPECT_EQ(delivered.size(), c.copies_after_restart);
    for (const auto& [name, got] : delivered) EXPECT_EQ(got, text) << name;
    EXPECT_FALSE(fs::exists(gw_ / "Out" / "m.eml"));
    EXPECT_EQ(FilesIn(gw_ / "Sent").size(), 1u);
  }
}

TEST_F(SpoolTest, ARunningSpoolOnlyRetriesTheMoveToSentAndStopsOnSigterm) {
  Configure("\"SpoolPeerIn\"=\"" + peer_.string() + "\"\r\n\"SpoolInterval\"=dword:00000032\r\n");
  // Sent leads nowhere until its folder is made, which then fixes it in one step.
  fs::create_directory_symlink(gw_ / "Sent.made", gw_ / "Sent");
  const pid_t pid = Spawn(tool_, {"spool"}, root_ / "spool.out", root_ / "spool.err");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitFor([&] { return Contains(Log(), "started"); }));
  ASSERT_EQ(Run({"spool", "--once"}).err, "zudovi: another spool runs for this gateway\n");

  Queue("a.eml", "a");
  EXPECT_TRUE(WaitFor([&] { return Arrived().size() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // several passes
  EXPECT_EQ(Arrived().size(), 1u);
  EXPECT_TRUE(fs::exists(gw_ / "Out" / "a.eml"));
  fs::create_directory(gw_ / "Sent.made");
  EXPECT_TRUE(WaitFor([&] { return fs::exists(gw_ / "Sent" / "a.eml"); }));
  EXPECT_EQ(Arrived().size(), 1u);

  const auto asked = Clock::now();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(5));  // ends at once; a loaded machine is slow
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string log = Log();
  EXPECT_EQ(Count(log, "delivered, but cannot move it to"), 1u) << log;
  EXPECT_TRUE(log.ends_with("stopped\n")) << log;
}

// The tool starts only what the configuration registers, and says so.
TEST_F(SpoolTest, AServiceThatIsNotRegisteredIsNotStarted) {
  Configure("", "T");
  const ToolRun r = Run({"service", "start", "--profile", "T", "SLNSPOOLSVC"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("SLNSPOOLSVC_T did not start"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(home_ / "services" / "SLNSPOOLSVC_T.pid"));
}

// The library's own service calls start and stop the installed spool.
TEST_F(SpoolTest, InstalledItRunsAsTheProfilesSpoolService) {
  Configure("", "T");
  ToolRun r = Run({"spool", "--install", "--profile", "T", "--peer-in", peer_.string()});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "service SLNSPOOLSVC_T: " + fs::canonical(tool_).string() + " spool --profile T --home " + home_.string() +
                       "\nSpoolPeerIn: " + peer_.string() + "\n");
  Queue("a.eml", "a");

  // The library here works on the gateway's state folder (the service is
  // told it on its command line); the service must not outlive a failed test.
  setenv("STZUDOVI_HOME", home_.c_str(), 1);
  stz::qncom::ResetForTesting();
  struct Cleanup {
    fs::path pid_file;
    bool stopped = false;
    ~Cleanup() {
      if (!stopped && fs::exists(pid_file)) kill(std::stoi(ReadFile(pid_file)), SIGTERM);
      unsetenv("STZUDOVI_HOME");
      stz::qncom::ResetForTesting();
    }
  } cleanup{home_ / "services" / "SLNSPOOLSVC_T.pid"};
  ASSERT_EQ(ZUDOVI_Initialize(0, "T"), 0);
  EXPECT_EQ(ZUDOVI_StartServiceByName("SLNSPOOLSVC"), 1u);
  EXPECT_EQ(ZUDOVI_ServiceIsAlive("SLNSPOOLSVC"), 1u);
  EXPECT_TRUE(WaitFor([&] { return fs::exists(gw_ / "Sent" / "a.eml"); }));
  EXPECT_EQ(Delivered(), (Files{{"a.eml", "a"}}));
  const auto asked = Clock::now();
  cleanup.stopped = ZUDOVI_StopServiceByName("SLNSPOOLSVC") == 1;
  EXPECT_TRUE(cleanup.stopped);
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(8));  // the call itself waits 2 s, polls each second
  EXPECT_EQ(ZUDOVI_ServiceIsAlive("SLNSPOOLSVC"), 0u);
  ZUDOVI_UnInitialize();
  EXPECT_TRUE(Log("spool_T.log").ends_with("stopped\n")) << Log("spool_T.log");

  EXPECT_EQ(Run({"service", "remove", "--profile", "T", "SLNSPOOLSVC"}).out, "SLNSPOOLSVC_T removed\n");
  r = Run({"service", "remove", "--profile", "T", "SLNSPOOLSVC"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("SLNSPOOLSVC_T was not removed"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zudovi_tool_test
