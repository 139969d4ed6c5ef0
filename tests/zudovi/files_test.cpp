/*
 * Exercises the library's file helpers: reads into a caller's buffer or into a buffer the library
 * allocates, retries with pauses while a file is missing or held, saves under generated unique
 * names, renames without replacing, and converts between Unix time and FILETIME. The fixture
 * writes an empty registry, calls Init and gives each test a fresh queue folder, and Files lists
 * that folder in sorted order. ScopedNoSleep exposes a count of pauses and a rename error to
 * inject, so the number of retries can be checked. One case runs FilesChild.HoldFile in a child
 * process that holds a file open exclusively.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

#include "testing/self_child.h"
#include "tests/zudovi/frame_fixture.h"

namespace stz::testing {
namespace {

class FilesTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // An empty registry still gives Init a configuration to read.
    WriteRegistry("");
    Init();
    dir_ = home_ + "/queue";
    std::filesystem::create_directory(dir_);
  }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // Sorted, so the results do not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string dir_;
};

TEST_F(FilesTest, ReadIntoCallersBuffer) {
  std::string path = dir_ + "/a.eml";
  ASSERT_EQ(ZUDOVI_WriteFile(path.c_str(), 5, "hello"), 0);
  char buf[5];
  uint32_t size = 5;
  // A buffer of exactly the file's size is enough.
  ASSERT_EQ(ZUDOVI_ReadFile(path.c_str(), &size, buf), 0);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(std::string(buf, 5), "hello");
  ScopedNoSleep env;
  size = 4;
  // One byte short: the read fails with this status, reports the 5 bytes it needs in size and does
  // not retry.
  EXPECT_EQ(ZUDOVI_ReadFile(path.c_str(), &size, buf), static_cast<int32_t>(0x8007000E));
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(env->sleeps, 0);  // no retry for a small buffer
}

TEST_F(FilesTest, MissingFileIsTriedThreeTimesWithAPauseBetween) {
  ScopedNoSleep env;
  char buf[8];
  uint32_t size = sizeof buf;
  std::string path = dir_ + "/missing.eml";
  EXPECT_EQ(ZUDOVI_ReadFile(path.c_str(), &size, buf), static_cast<int32_t>(0xE0020004));
  // Three attempts with a pause between each pair gives 2 pauses.
  EXPECT_EQ(env->sleeps, 2);
  EXPECT_NE(Events().find("CreateFile: " + path), std::string::npos);
}

// Names the file to hold. It is set only for the child, so the child test skips in an ordinary
// run.
constexpr const char* kHolderVariable = "STZ_FILE_HOLDER";

// The other process of ReadWaitsForAnotherProcessHoldingTheFile: a writer
// still busy with the file.
TEST(FilesChild, HoldFile) {
  const char* path = std::getenv(kHolderVariable);
  if (!path) GTEST_SKIP() << "run by FilesTest only";
  platform::FileOptions opt;
  // No sharing, so the parent's open fails for as long as this handle lives.
  opt.share = platform::FileShare::kNone;
  std::unique_ptr<platform::File> held;
  ASSERT_EQ(platform::env()->OpenFile(path, opt, &held), 0u);
  // The marker is written only once the file is held, so the parent starts reading only then.
  std::ofstream(std::string(path) + ".held").put('1');
  // Holds the file for 2.5 s; held closes it when the test returns.
  platform::env()->SleepMs(2500);
}

TEST_F(FilesTest, ReadWaitsForAnotherProcessHoldingTheFile) {
  std::string path = dir_ + "/held.eml";
  ASSERT_EQ(ZUDOVI_WriteFile(path.c_str(), 3, "abc"), 0);
  SelfChild child("FilesChild.HoldFile", kHolderVariable, path);
  ASSERT_TRUE(WaitUntilRunning(path + ".held"));
  char buf[8];
  uint32_t size = sizeof buf;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ZUDOVI_ReadFile(path.c_str(), &size, buf), 0);
  // The read succeeded only after waiting at least 2 s for the holder.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(std::string(buf, size), "abc");
  // Exit 0 means the child's own assertions passed.
  EXPECT_TRUE(child.Wait().Exited(0));
}

TEST_F(FilesTest, ReadFileExAllocatesOneMore) {
  std::string path = dir_ + "/empty";
  ASSERT_EQ(ZUDOVI_WriteFile(path.c_str(), 0, ""), 0);
  char* data = nullptr;
  uint32_t got = 99;
  // An empty file still gives a non-null buffer, one byte larger than the size; got is overwritten
  // from 99 to 0.
  ASSERT_EQ(ZUDOVI_ReadFileEx(path.c_str(), &got, &data), 0);
  EXPECT_EQ(got, 0u);
  ASSERT_NE(data, nullptr);
  // The buffer is the caller's to release with free.
  std::free(data);
  data = nullptr;
  EXPECT_EQ(ZUDOVI_ReadFileEx((dir_ + "/none").c_str(), &got, &data), static_cast<int32_t>(0xE0020004));
  // On failure nothing is allocated.
  EXPECT_EQ(data, nullptr);
}

TEST_F(FilesTest, SavedNamesCarryTheirPartsAndTag) {
  std::string host;
  ASSERT_TRUE(platform::env()->ComputerName(&host));
  // The three saves cover a folder with and without a trailing separator, a null tag and an empty
  // tag (both give an untagged name), and the number 7, which appears after the protocol.
  ASSERT_EQ(ZUDOVI_SaveFile(dir_.c_str(), nullptr, "SMTP", 0, "m1", 2), 0);
  ASSERT_EQ(ZUDOVI_SaveFile((dir_ + "/").c_str(), "", "SMTP", 7, "m2", 2), 0);
  ASSERT_EQ(ZUDOVI_SaveFile(dir_.c_str(), "abc", "SMTP", 0, "m3", 2), 0);
  auto names = Files();
  ASSERT_EQ(names.size(), 3u);
  // The name parts are protocol, the number argument, host, two decimal parts (the second captured
  // as the sequence), a hex part, the optional tag, then .eml.
  std::regex plain("SMTP-[07]-" + host + "-[0-9]+-([0-9]+)-[0-9A-F]+\\.eml");
  std::regex tagged("SMTP-0-" + host + "-[0-9]+-([0-9]+)-[0-9A-F]+\\.abc\\.eml");
  int plain_count = 0, tagged_count = 0;
  std::set<std::string> sequences;
  for (auto& n : names) {
    std::smatch m;
    if (std::regex_match(n, m, plain)) ++plain_count, sequences.insert(m[1]);
    if (std::regex_match(n, m, tagged)) ++tagged_count, sequences.insert(m[1]);
  }
  EXPECT_EQ(plain_count, 2);
  EXPECT_EQ(tagged_count, 1);
  EXPECT_EQ(sequences.size(), 3u);  // same thread, same second: the counter tells them apart
}

TEST_F(FilesTest, SaveRefusesMissingArguments) {
  const int32_t bad = static_cast<int32_t>(0x80070057);
  // In order, these refuse zero size, data that starts with a zero byte, an empty folder, a null
  // protocol and a tag with path parts.
  EXPECT_EQ(ZUDOVI_SaveFile(dir_.c_str(), nullptr, "P", 0, "x", 0), bad);
  EXPECT_EQ(ZUDOVI_SaveFile(dir_.c_str(), nullptr, "P", 0, "\0x", 2), bad);
  EXPECT_EQ(ZUDOVI_SaveFile("", nullptr, "P", 0, "x", 1), bad);
  EXPECT_EQ(ZUDOVI_SaveFile(dir_.c_str(), nullptr, nullptr, 0, "x", 1), bad);
  EXPECT_EQ(ZUDOVI_SaveFile(dir_.c_str(), "../../etc/x", "P", 0, "x", 1), bad);  // no way out of the folder
  EXPECT_TRUE(Files().empty());
}

TEST_F(FilesTest, FailedSaveLeavesNoFile) {
  ScopedNoSleep env;
  // Every final rename fails as if the name were taken.
  env->rename_error = platform::kErrAlreadyExists;
  EXPECT_EQ(ZUDOVI_SaveFile(dir_.c_str(), "t", "P", 0, "data", 4), static_cast<int32_t>(0xE0020004));
  // The failed save leaves neither the final file nor a temporary file in the folder.
  EXPECT_TRUE(Files().empty());
  env->rename_error = 0;
  std::string missing = dir_ + "/no/such/folder";
  // A folder that does not exist fails the save too.
  EXPECT_EQ(ZUDOVI_SaveFile(missing.c_str(), "t", "P", 0, "data", 4), static_cast<int32_t>(0xE0020004));
  EXPECT_EQ(env->sleeps, 2);  // three write attempts
  // The failed move is logged.
  EXPECT_NE(Events().find("MoveFileEx"), std::string::npos);
}

TEST_F(FilesTest, RenameNeverReplaces) {
  std::string a = dir_ + "/a", b = dir_ + "/b";
  ASSERT_EQ(ZUDOVI_WriteFile(a.c_str(), 1, "a"), 0);
  ASSERT_EQ(ZUDOVI_WriteFile(b.c_str(), 1, "b"), 0);
  // The existing target makes the rename fail, and b keeps its content.
  EXPECT_EQ(platform::env()->RenameNoReplace(a, b), platform::kErrAlreadyExists);
  char buf[1];
  uint32_t size = 1;
  ASSERT_EQ(ZUDOVI_ReadFile(b.c_str(), &size, buf), 0);
  EXPECT_EQ(buf[0], 'b');
}

TEST(FileTimeTest, Conversions) {
  FILETIME ft;
  ZUDOVI_UnixTimeToFileTime(0, &ft);
  uint64_t v = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // FILETIME counts 100 ns steps since 1601, and Unix time 0 is this count.
  EXPECT_EQ(v, 116444736000000000ull);
  EXPECT_EQ(ZUDOVI_FileTimeToUnixTime(&ft), 0);
  ZUDOVI_UnixTimeToFileTime(-86400, &ft);
  v = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // One day earlier is 86400 * 10,000,000 steps less.
  EXPECT_EQ(v, 116444736000000000ull - 86400ull * 10000000ull);
  EXPECT_EQ(ZUDOVI_FileTimeToUnixTime(&ft), -1);  // before 1970 cannot be represented
  ZUDOVI_UnixTimeToFileTime(1765584000, &ft);
  // A time after 1970 survives the round trip exactly.
  EXPECT_EQ(ZUDOVI_FileTimeToUnixTime(&ft), 1765584000);
}

}  // namespace
}  // namespace stz::testing
