/*
 * Tests of the library's start and stop, each run in FrameTest's fresh state folder. Most tests
 * write a registry, call ZUDOVI_Initialize and check what it set up: separator, root path,
 * warnings about open permission bits, file modes, log failures, stop and thread counters, waits
 * and system error texts. A test that uninitialises by hand clears initialised_ right after, so
 * TearDown does not uninitialise a second time.
 */
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/zudovi/frame_fixture.h"
#include "zudovi/frame.h"

namespace stz::testing {
namespace {

class LifecycleTest : public FrameTest {};

TEST_F(LifecycleTest, InitialisesWithAndWithoutProfile) {
  WriteRegistry("\"Separator\"=\";\"");
  Init();
  EXPECT_EQ(Separator(), ';');
  char root[260] = {};
  EXPECT_EQ(SLN_ConfGetRootPath(root), 0u);
  EXPECT_STREQ(root, "Software\\QUENTARA\\stelvin-gw-M");
  // Uninitialised by hand, with the flag cleared, and the qncom state reset as WriteRegistry does,
  // so the second Init starts from nothing with the same registry.
  ZUDOVI_UnInitialize();
  initialised_ = false;
  qncom::ResetForTesting();

  // With profile "B" the root path gains "\B" after the application's key.
  Init("B");
  EXPECT_STREQ(Profile(), "B");
  EXPECT_EQ(SLN_ConfGetRootPath(root), 0u);
  EXPECT_STREQ(root, "Software\\QUENTARA\\stelvin-gw-M\\B");
}

TEST_F(LifecycleTest, WarnsWhenTheStateIsOpenToOthers) {
#ifdef _WIN32
  GTEST_SKIP() << "umask and permission bits are POSIX; Windows gives files the ACL of their folder";
#else
  WriteRegistry("\"POP3password\"=\"s3cret\"");
  const std::string registry = home_ + "/registry.reg";
  // Each case sets the folder and file modes, then looks for the E0020011 warning. 0701 shows that
  // an execute bit for others alone is enough to warn.
  struct Case {
    mode_t folder, file;
    std::string warning;  // empty: none
  } cases[] = {
      {0700, 0600, ""},
      {0700, 0644, "The registry file " + registry + " is open to other users (mode 0644)"},
      {0750, 0600, "The state folder " + home_ + " is open to other users (mode 0750)"},
      {0701, 0600, "The state folder " + home_ + " is open to other users (mode 0701)"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(chmod(home_.c_str(), c.folder), 0);
    ASSERT_EQ(chmod(registry.c_str(), c.file), 0);
    // events.log keeps growing across the cases, so only the text after `before` is searched;
    // otherwise an earlier case's warning would match a later case.
    const size_t before = Events().size();
    Init();
    ZUDOVI_UnInitialize();
    initialised_ = false;
    const std::string events = Events().substr(before);
    if (c.warning.empty()) {
      EXPECT_EQ(events.find("open to other users"), std::string::npos) << events;
    } else {
      EXPECT_NE(events.find("E0020011 " + c.warning), std::string::npos) << c.warning << "\n" << events;
    }
  }
#endif
}

// Whatever umask the gateway was started with, nothing it makes is open to
// others: logs, trace, registry, queue folders and files, pid files.
TEST_F(LifecycleTest, FilesTheLibraryMakesAreOwnerOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "umask and permission bits are POSIX; Windows gives files the ACL of their folder";
#else
  WriteRegistry("\"ConnType\"=dword:00000002\r\n\"ConnName\"=\"notes\"\r\n\"INITmail_root\"=\"" + home_ +
                    "/mail\"\r\n\"dbgout\"=dword:00000001",
                "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\QUICK]\r\n\"ImagePath\"=\"true\"\r\n");
  // With umask 0 nothing is masked away, so any group or other bit found below comes from the mode
  // the library chose. Restoring the umask at 177 leaves the modes of files already made
  // unchanged.
  const mode_t old_umask = umask(0);
  Init();
  char program[] = "connector";
  ZUDOVI_ConfigLoadParams(program);
  ZUDOVI_LOTUS_BLOCK block{};
  ZUDOVI_ConfigSetLnconn(&block);  // rewrites the registry
  const std::string queued = home_ + "/mail/Out/a.eml";
  EXPECT_EQ(ZUDOVI_WriteFile(queued.c_str(), 1, "x"), 0);
  EXPECT_EQ(ZUDOVI_StartServiceByName("QUICK"), 1u);
  // Flushes the events so events.log is on disk before the walk.
  Events();
  umask(old_umask);
  size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(home_)) {
    const auto perms = std::filesystem::status(e.path()).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none)
        << e.path();
    files += e.is_regular_file();
  }
  for (const char* made : {"/logs/events.log", "/logs/slnsent.log", "/logs/dlog.txt", "/services/QUICK.pid"})
    EXPECT_TRUE(std::filesystem::exists(home_ + made)) << made;
  // Six is the four files named above plus registry.reg and the queued a.eml.
  EXPECT_GE(files, 6u);
#endif
}

TEST_F(LifecycleTest, SeparatorDefaultsToCommaAndMayBeEmpty) {
  WriteRegistry("\"ConnType\"=dword:00000000");
  Init();
  EXPECT_EQ(Separator(), ',');
  // With ',' as separator, the comma, CR and LF each become a space: "a,b\r\nc;d" turns into "a b
  // c;d", two spaces for CR LF, and ';' stays.
  char field[] = "a,b\r\nc;d";
  SanitizeLogField(field);
  EXPECT_STREQ(field, "a b  c;d");
  ZUDOVI_UnInitialize();
  initialised_ = false;

  WriteRegistry("\"Separator\"=\"\"");
  Init();
  EXPECT_EQ(Separator(), '\0');
  char field2[] = "a,b\nc";
  SanitizeLogField(field2);
  EXPECT_STREQ(field2, "a,b c");  // only CR and LF go
}

TEST_F(LifecycleTest, UnwritableLogsGiveMinusFourThenMinusThree) {
  WriteRegistry("");
  ASSERT_TRUE(std::filesystem::create_directory(home_ + "/logs"));
  // A folder where the log file should be makes it impossible to create.
  ASSERT_TRUE(std::filesystem::create_directory(home_ + "/logs/slnrecv.log"));
  // A folder at the receive log's path makes the start fail with -4; initialised_ is still set so
  // TearDown uninitialises after the partial start.
  EXPECT_EQ(ZUDOVI_Initialize(0, nullptr), -4);
  initialised_ = true;
  // -4 points to the receive log and -3 to the sent log; 0 comes back once both can be created.
  EXPECT_EQ(ZUDOVI_TestLog(), -4);
  std::filesystem::remove(home_ + "/logs/slnrecv.log");
  ASSERT_TRUE(std::filesystem::create_directory(home_ + "/logs/slnsent.log"));
  EXPECT_EQ(ZUDOVI_TestLog(), -3);
  std::filesystem::remove(home_ + "/logs/slnsent.log");
  EXPECT_EQ(ZUDOVI_TestLog(), 0);
  EXPECT_NE(Events().find("SLN_CreateLog:hRecvLog"), std::string::npos);
}

TEST_F(LifecycleTest, UnavailableServiceGivesMinusSix) {
  std::ofstream(home_ + "/file") << "x";
  // The home lies under a regular file, so it cannot be made and the start fails with -6.
  testing::SetEnvVar("STZUDOVI_HOME", home_ + "/file/home");
  qncom::ResetForTesting();
  EXPECT_EQ(ZUDOVI_Initialize(0, nullptr), -6);
  ZUDOVI_UnInitialize();  // undoes only what was done
  // After that failed start, GetTimeout still gives its default of 60.
  EXPECT_EQ(ZUDOVI_GetTimeout("Anything"), 60u);
  testing::SetEnvVar("STZUDOVI_HOME", home_);
}

TEST_F(LifecycleTest, StopAndThreadCounters) {
  ZUDOVI_SetStop();
  ZUDOVI_SetStop();
  EXPECT_EQ(ZUDOVI_GetStop(), 2u);
  ZUDOVI_ClearStop();
  EXPECT_EQ(ZUDOVI_GetStop(), 0u);

  // Four threads each add 1000 starts and 999 ends at the same time, a net of +1 each, so the
  // count must be before + 4 if no update is lost.
  uint32_t before = ZUDOVI_ActiveThreads();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([] {
      for (int k = 0; k < 1000; ++k) ZUDOVI_ThreadStarted();
      for (int k = 0; k < 999; ++k) ZUDOVI_ThreadEnded();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ZUDOVI_ActiveThreads(), before + 4);
  // Ends the four leftover threads so the count returns to where it began.
  for (int i = 0; i < 4; ++i) ZUDOVI_ThreadEnded();
}

TEST_F(LifecycleTest, WaitsSecondBySecondAndLeavesOnStop) {
  WriteRegistry("\"Five\"=dword:00000005\r\n\"Zero\"=dword:00000000");
  Init();
  EXPECT_EQ(ZUDOVI_GetTimeout("Five"), 5u);
  EXPECT_EQ(ZUDOVI_GetTimeout("Zero"), 0u);
  EXPECT_EQ(ZUDOVI_GetTimeout("Missing"), 60u);
  ScopedNoSleep env;
  // "Five" gives five sleeps of 1000 ms each, 5000 ms in all.
  ZUDOVI_Wait("Five");
  EXPECT_EQ(env->sleeps, 5);
  EXPECT_EQ(env->slept_ms, 5000u);
  ZUDOVI_Wait("Zero");
  EXPECT_EQ(env->sleeps, 5);
  ZUDOVI_SetStop();
  // "Missing" would wait its default of 60 s, but with the stop set the wait returns without a
  // sleep.
  ZUDOVI_Wait("Missing");
  EXPECT_EQ(env->sleeps, 5);
  ZUDOVI_ClearStop();
}

TEST(FormatSystemErrorTest, TextAndCodeOrEmpty) {
  char out[1024];
  FormatSystemError(2, out, sizeof out);
  EXPECT_STREQ(out, "The system cannot find the file specified. (0x00000002)");
  // Room for the text with its line end plus 14 is needed.
  size_t need = std::strlen("The system cannot find the file specified.") + 2 + 14;
  EXPECT_STREQ(FormatSystemError(2, out, static_cast<int32_t>(need)), out);
  EXPECT_STRNE(out, "");
  FormatSystemError(2, out, static_cast<int32_t>(need - 1));
  EXPECT_STREQ(out, "");
  FormatSystemError(0xE0020004, out, sizeof out);  // no message table of our own
  EXPECT_STREQ(out, "");
  FormatSystemError(99999, out, sizeof out);
  EXPECT_STREQ(out, "");
}

}  // namespace
}  // namespace stz::testing
