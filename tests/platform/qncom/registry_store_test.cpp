/*
 * Tests RegistryStore, the process-wide store that keeps registry values in registry.reg under the
 * state folder the fixture sets. Get and Put return 0 or an error number, and Text turns a Get
 * into the value's text or into "error N". The tests check that reads notice any rewrite of the
 * file and that Put keeps what a person wrote and leaves owner-only files. They also check that
 * parse issues are logged once to logs/events.log without value text, and that two processes
 * writing at once lose nothing.
 */
#include "platform/qncom/registry_store.h"

#include <cstdlib>

#include "testing/self_child.h"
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

// The second write has the same size and comes within the same second, yet the read must return
// bbbb, so the store cannot rely on size and modification time alone. Once the file is removed,
// Get fails with code 2.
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
  // The first Put creates the state folder with mode 0700 and the file with mode 0600.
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

// STZUDOVI_HOME now lies under a regular file, so the state folder cannot be made. ResetForTesting
// drops the cached state so the new variable is read, and Put must then return nonzero.
TEST_F(RegistryStoreTest, WriteFailsClearlyWhenTheHomeCannotBeMade) {
  WriteFile("blocker", "a file, not a folder");
  stz::testing::SetEnvVar("STZUDOVI_HOME", Path("blocker/home"));
  ResetForTesting();
  EXPECT_NE(RegistryStore::Instance().Put(kKey, StringValue("X", "1")), 0u);
}

constexpr int kWritesEachProcess = 40;
constexpr const char* kWriterVariable = "STZ_REGISTRY_WRITER";

// Puts values named who0 to who39. ok stays true only if every Put returned 0.
bool WriteValues(const std::string& who) {
  bool ok = true;
  for (int i = 0; i < kWritesEachProcess; ++i)
    ok &= RegistryStore::Instance().Put(kKey, StringValue(who + std::to_string(i), "v")) == 0;
  return ok;
}

// The second writer of ConcurrentWritersFromTwoProcessesLoseNothing.
TEST(RegistryStoreChild, Write) {
  // Runs only in the child that the test below starts with the variable set. MarkRunning pairs
  // with the parent's WaitUntilRunning, so both processes write at the same time.
  if (!std::getenv(kWriterVariable)) GTEST_SKIP() << "run by RegistryStoreTest only";
  stz::testing::MarkRunning(kWriterVariable);
  EXPECT_TRUE(WriteValues("child"));
}

TEST_F(RegistryStoreTest, ConcurrentWritersFromTwoProcessesLoseNothing) {
  // Beside the state folder, which the service is still to make.
  const std::string running = home_.substr(0, home_.rfind('/')) + "/child-runs";
  stz::testing::SelfChild child("RegistryStoreChild.Write", kWriterVariable, running);
  ASSERT_TRUE(stz::testing::WaitUntilRunning(running));
  EXPECT_TRUE(WriteValues("parent"));
  ASSERT_TRUE(child.Wait().Exited(0));
  for (const char* w : {"child", "parent"})
    for (int i = 0; i < kWritesEachProcess; ++i) EXPECT_EQ(Text(w + std::to_string(i)), "v") << w << i;
}

}  // namespace
}  // namespace stz::qncom
