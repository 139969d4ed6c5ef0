/*
 * Tests how attachments become files. SafeAttachmentName turns a sender's file name into one that
 * stays inside the store folder. SGW_store_file_ext, in file mode, writes the content under that
 * name next to a .meta file. FileModeTest builds an SGW_FILE_EXT that points into its own content_
 * and rcpts_ members, so a record stays valid only until the next Record call.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/store/attachment_files.h"
#include "platform/store/store_api.h"
#include "tests/platform/store/store_test_home.h"

namespace stz::store {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Only the last path part is kept, for both / and \. Line breaks become underscores, and an empty
// result becomes attachment. A name whose last part is . or .. is refused.
TEST(SafeAttachmentNameTest, KeepsTheNameAndRemovesWhatCouldLeaveTheFolder) {
  struct Case {
    const char* in;
    bool ok;
    const char* out;
  } cases[] = {
      {"report.pdf", true, "report.pdf"},
      {"../../etc/passwd", true, "passwd"},
      {"C:\\Users\\x\\..\\a.txt", true, "a.txt"},
      {"dir/", true, "attachment"},
      {"", true, "attachment"},
      {"a\r\nb.txt", true, "a__b.txt"},
      {"\xD0\xE5\xE7\xF3\xEB\xFC\xF2\xE0\xF2.txt", true, "\xD0\xE5\xE7\xF3\xEB\xFC\xF2\xE0\xF2.txt"},
      {".", false, ""},
      {"..", false, ""},
      {"x/..", false, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(SafeAttachmentName(c.in, &out), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
  // A 405-byte name is cut to at most 180 bytes, and its extension survives the cut.
  std::string longname(400, 'n'), out;
  ASSERT_TRUE(SafeAttachmentName(longname + ".docx", &out));
  EXPECT_LE(out.size(), 180u);
  EXPECT_EQ(out.substr(out.size() - 5), ".docx");
}

class FileModeTest : public StoreTestHome {
 protected:
  SGW_FILE_EXT Record(const char* name, const std::string& content) {
    content_ = content;
    SGW_FILE_EXT f{};
    f.pContent = content_.data();
    f.cbContent = static_cast<uint32_t>(content_.size());
    f.pszFileName = name;
    f.pszFromType = "SMTP";
    f.pszFromAddr = "from@peer.test";
    f.dwFlags = kGggSigned | kGggProtectedContent;
    f.pRecipients = rcpts_;
    f.cRecipients = 2;
    return f;
  }
  SGW_RECIPIENT rcpts_[2] = {{"SMTP", "a@stz.test"}, {"EX", "/o=Org/cn=b"}};
  std::string content_;
};

// StoreMode 0 selects file mode, as SGW_is_bd returning 0 shows. A taken name is never
// overwritten: ../x.bin becomes x.bin, finds it taken and gets x (1).bin, and the next x.bin gets
// x (2).bin. The .meta file keeps the name as sent, and the two flags together print as 0xA.
TEST_F(FileModeTest, StoresIntoTheStoreFolderWithMetadataAndNeverOverwrites) {
  SetDword("StoreMode", 0);
  SGW_CONTEXT ctx{};
  ASSERT_EQ(SGW_init_get_files(&ctx), 0u);
  EXPECT_EQ(SGW_is_bd(&ctx), 0u);
  SGW_deinit_get_files(&ctx);

  fs::path folder = home_ + "/mail/Store";
  fs::create_directories(folder);
  { std::ofstream(folder / "x.bin") << "precious"; }

  SGW_FILE_EXT f = Record("../x.bin", std::string("\x00\x01\x02", 3));
  ASSERT_EQ(SGW_store_file_ext(&f), 0u);
  f = Record("x.bin", "second");
  ASSERT_EQ(SGW_store_file_ext(&f), 0u);

  EXPECT_EQ(ReadAll(folder / "x.bin"), "precious");
  EXPECT_EQ(ReadAll(folder / "x (1).bin"), std::string("\x00\x01\x02", 3));
  EXPECT_EQ(ReadAll(folder / "x (2).bin"), "second");
  std::string meta = ReadAll(folder / "x (1).bin.meta");
  EXPECT_NE(meta.find("Name: ../x.bin\n"), std::string::npos) << meta;
  EXPECT_NE(meta.find("Flags: 0xA\n"), std::string::npos) << meta;
  EXPECT_NE(meta.find("To: EX:/o=Org/cn=b\n"), std::string::npos) << meta;

  f = Record("..", "dots");
  EXPECT_NE(SGW_store_file_ext(&f), 0u);
  int files = 0;
  for (auto& e : fs::directory_iterator(folder)) files += e.is_regular_file();
  // The five files are x.bin, the two copies and their two .meta files.
  EXPECT_EQ(files, 5);  // nothing written for the refused name
}

// StoreFolder sends the file to that folder instead of mail/Store.
TEST_F(FileModeTest, FollowsTheConfiguredFolder) {
  SetString("StoreFolder", home_ + "/drop");
  SGW_FILE_EXT f = Record("a.txt", "text");
  ASSERT_EQ(SGW_store_file_ext(&f), 0u);
  EXPECT_EQ(ReadAll(home_ + "/drop/a.txt"), "text");
}

}  // namespace
}  // namespace stz::store
