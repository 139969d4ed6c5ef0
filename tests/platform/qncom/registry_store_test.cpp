#include "platform/qncom/registry_store.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/platform/qncom/qncom_fixture.h"

namespace stz::qncom {
namespace {

constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\Software\\QUENTARA\\stelvin-gw-M";

std::string Text(const std::string& name) {
  RegValue v;
  uint32_t err = RegistryStore::Instance().Get(kKey, name, &v);
  return err ? "error " + std::to_string(err) : v.text;
}

RegValue StringValue(const std::string& name, const std::string& text) {
  RegValue v;
  v.name = name;
  v.text = text;
  return v;
}

class RegistryStoreTest : public QncomTest {};

TEST_F(RegistryStoreTest, SeesOutsideChangesEvenWithinTheSameSecond) {
  WriteFile("registry.reg", std::string("REGEDIT4\n[") + kKey + "]\n\"Name\"=\"aaaa\"\n");
  EXPECT_EQ(Text("Name"), "aaaa");
  // Same size, written at once: size and mtime may well be unchanged.
  WriteFile("registry.reg", std::string("REGEDIT4\n[") + kKey + "]\n\"Name\"=\"bbbb\"\n");
  EXPECT_EQ(Text("Name"), "bbbb");
  std::filesystem::remove(Path("registry.reg"));
  EXPECT_EQ(Text("Name"), "error 2");
}

TEST_F(RegistryStoreTest, WriteKeepsWhatAPersonWroteAndIsOwnerOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits; Windows gives files the ACL of their folder";
#else
  using std::filesystem::perms;
  ASSERT_EQ(RegistryStore::Instance().Put(kKey, StringValue("First", "1")), 0u);
  EXPECT_EQ(std::filesystem::status(home_).permissions() & perms::all, perms::owner_all);
  EXPECT_EQ(std::filesystem::status(Path("registry.reg")).permissions() & perms::all,
            perms::owner_read | perms::owner_write);

  WriteFile("registry.reg", std::string("REGEDIT4\n; keep me\n[") + kKey +
                                "]\n\"Blob\"=hex:01,02\n\"Bad\"=oops\n");
  // A temporary file left behind by a crash, open to all, must not pass its mode on.
  WriteFile("registry.reg.tmp", "stale");
  std::filesystem::permissions(Path("registry.reg.tmp"), perms::all);
  ASSERT_EQ(RegistryStore::Instance().Put(kKey, StringValue("New", "v")), 0u);
  EXPECT_EQ(std::filesystem::status(Path("registry.reg")).permissions() & perms::all,
            perms::owner_read | perms::owner_write);
  std::string text = ReadFile("registry.reg");
  for (const char* kept : {"; keep me", "\"Blob\"=hex:01,02", "\"Bad\"=oops", "\"New\"=\"v\""})
    EXPECT_NE(text.find(kept), std::string::npos) << kept;
#endif
}

TEST_F(RegistryStoreTest, MalformedLineIsReportedOnceWithoutItsText) {
  WriteFile("registry.reg", std::string("REGEDIT4\n[") + kKey +
                                "]\n\"POP3password\"=\"s3cret\" junk\n\"Ok\"=\"1\"\n");
  EXPECT_EQ(Text("Ok"), "1");
  EXPECT_EQ(Text("Ok"), "1");
  auto lines = Lines("logs/events.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("E0020011"), std::string::npos);
  EXPECT_NE(lines[0].find("line 3"), std::string::npos);
  EXPECT_EQ(lines[0].find("s3cret"), std::string::npos);
}

TEST_F(RegistryStoreTest, RepeatedValueWinsWithAnEventAndManyIssuesAreCounted) {
  std::string text = std::string("REGEDIT4\n[") + kKey + "]\n\"Name\"=\"first\"\n\"NAME\"=\"later\"\n";
  for (int i = 0; i < 30; ++i) text += "bad line\n";
  WriteFile("registry.reg", text);
  EXPECT_EQ(Text("name"), "later");
  auto lines = Lines("logs/events.log");
  ASSERT_EQ(lines.size(), 21u) << "20 issues, then one line that counts the rest";
  EXPECT_NE(lines[0].find("line 4: value \"NAME\" given again, the later line wins"), std::string::npos) << lines[0];
  EXPECT_NE(lines[20].find("11 more lines skipped or repeated"), std::string::npos) << lines[20];
}

TEST_F(RegistryStoreTest, WriteFailsClearlyWhenTheHomeCannotBeMade) {
  WriteFile("blocker", "a file, not a folder");
  stz::testing::SetEnvVar("STZUDOVI_HOME", Path("blocker/home"));
  ResetForTesting();
  EXPECT_NE(RegistryStore::Instance().Put(kKey, StringValue("X", "1")), 0u);
}

TEST_F(RegistryStoreTest, ConcurrentWritersFromTwoProcessesLoseNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "another process is a fork() of the test here; Windows has no fork";
#else
  constexpr int kPerProcess = 40;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  const char* who = child == 0 ? "child" : "parent";
  bool ok = true;
  for (int i = 0; i < kPerProcess; ++i)
    ok &= RegistryStore::Instance().Put(kKey, StringValue(std::string(who) + std::to_string(i), "v")) == 0;
  if (child == 0) _exit(ok ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(ok);
  for (const char* w : {"child", "parent"})
    for (int i = 0; i < kPerProcess; ++i) EXPECT_EQ(Text(w + std::to_string(i)), "v") << w << i;
#endif
}

}  // namespace
}  // namespace stz::qncom
