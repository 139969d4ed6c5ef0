// parse --extract writes every attachment, embedded messages' included,
// under safe names and without replacing anything.
#include "tests/tools/zudovi/tool_fixture.h"

namespace zudovi_tool_test {
namespace {

// An attachment part with an RFC 2231 UTF-8 file name.
std::string Attachment(const std::string& boundary, const std::string& utf8_name, const std::string& data) {
  // Percent-encodes every byte, ASCII included, so the tool must decode the RFC 2231 extended
  // parameter; the buffer holds %, two hex digits and the terminator.
  std::string encoded;
  for (unsigned char c : utf8_name) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    encoded += hex;
  }
  return "--" + boundary + "\r\nContent-Type: application/octet-stream\r\n" +
         "Content-Disposition: attachment; filename*=UTF-8''" + encoded + "\r\n\r\n" + data + "\r\n";
}

// The first part is always a short text body, so the attachments follow it, and the final
// delimiter closes the message.
std::string Message(const std::string& boundary, const std::string& parts) {
  return "From: a@b.test\r\nTo: c@d.test\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary +
         "\r\nContent-Type: text/plain\r\n\r\ntext\r\n" + parts + "--" + boundary + "--\r\n";
}

// The inner message uses its own boundary C, so its delimiters cannot end the outer B parts.
std::string Embedded(const std::string& boundary, const std::string& message) {
  return "--" + boundary + "\r\nContent-Type: message/rfc822\r\n\r\n" + message + "\r\n";
}

class ExtractTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // "a" and then two-byte letters: a cut at an even length splits one.
    long_name_ = "a";
    // The name comes to 1 + 240 + 4 = 245 bytes, too long, so the tool has to shorten it.
    for (int i = 0; i < 120; ++i) long_name_ += "\xd1\x8b";
    long_name_ += ".pdf";
    const std::string inner = Message("C", Attachment("C", "image001.png", "inner") + Attachment("C", "x.txt", "x"));
    // Holds a repeated name, a traversal name, the long name, a file named message 1 and the same
    // embedded message twice, so collisions arise among files and subfolders.
    const std::string outer = Message(
        "B", Attachment("B", "image001.png", "one") + Attachment("B", "image001.png", "two") +
                 Attachment("B", "../../evil.txt", "evil") + Attachment("B", long_name_, "long") +
                 Attachment("B", "message 1", "file") + Embedded("B", inner) + Embedded("B", inner));
    message_ = (work_ / "m.eml").string();
    WriteFile(message_, outer);
  }
  std::string long_name_, message_;
};

TEST_F(ExtractTest, WritesEveryAttachmentNumberingRepeatedNames) {
  const fs::path out = work_ / "out";
  const ToolRun r = Run({"parse", message_, "--extract", out.string()});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(ReadFile(out / "image001.png"), "one");
  EXPECT_EQ(ReadFile(out / "image001 (1).png"), "two");
  EXPECT_EQ(ReadFile(out / "evil.txt"), "evil");
  // The ../ parts are dropped, keeping the base name inside out and writing nothing above it.
  EXPECT_FALSE(fs::exists(root_ / "evil.txt"));
  EXPECT_EQ(ReadFile(out / "message 1"), "file");
  // One subfolder per embedded message; a taken name is numbered too.
  EXPECT_EQ(ReadFile(out / "message 1 (1)" / "image001.png"), "inner");
  EXPECT_EQ(ReadFile(out / "message 1 (1)" / "x.txt"), "x");
  // The second embedded message takes the next free folder name, message 2.
  EXPECT_EQ(ReadFile(out / "message 2" / "image001.png"), "inner");

  std::vector<std::string> long_files;
  for (const auto& e : fs::directory_iterator(out))
    if (e.path().extension() == ".pdf") long_files.push_back(e.path().filename().string());
  ASSERT_EQ(long_files.size(), 1u);
  const std::string& name = long_files[0];
  EXPECT_LE(name.size(), 180u);
  EXPECT_GT(name.size(), 150u);
  EXPECT_EQ(name.substr(name.size() - 4), ".pdf");
  // Shortened at a whole character: what is left is a prefix of the name.
  EXPECT_EQ(long_name_.compare(0, name.size() - 4, name, 0, name.size() - 4), 0) << name;
  // After the leading a and the .pdf are taken off, an even count of bytes shows that no two-byte
  // letter was split.
  EXPECT_EQ((name.size() - 4 - 1) % 2, 0u) << name;
  EXPECT_EQ(ReadFile(out / name), "long");
}

// The existing file keeps its content, and numbering starts at (1) for the first extracted copy.
TEST_F(ExtractTest, NeverReplacesAFileAlreadyThere) {
  const fs::path out = work_ / "out";
  fs::create_directories(out);
  WriteFile(out / "image001.png", "old");
  ASSERT_EQ(Run({"parse", message_, "--extract", out.string()}).rc, 0);
  EXPECT_EQ(ReadFile(out / "image001.png"), "old");
  EXPECT_EQ(ReadFile(out / "image001 (1).png"), "one");
  EXPECT_EQ(ReadFile(out / "image001 (2).png"), "two");
}

TEST_F(ExtractTest, SaysWhenTheDestinationCannotBeMade) {
  WriteFile(work_ / "plain", "x");
  const struct {
    fs::path dir;
    const char* why;
  } kCases[] = {{work_ / "missing" / "out", "cannot create the folder"},
                {work_ / "plain", "a file of that name exists"}};
  // A destination under a missing parent is not created recursively, and one that is a regular
  // file is not replaced; each gives rc 1 and an error naming the path and the reason.
  for (const auto& c : kCases) {
    const ToolRun r = Run({"parse", message_, "--extract", c.dir.string()});
    EXPECT_EQ(r.rc, 1) << c.dir;
    EXPECT_TRUE(Contains(r.err, c.dir.string())) << r.err;
    EXPECT_TRUE(Contains(r.err, c.why)) << r.err;
  }
  EXPECT_FALSE(fs::exists(work_ / "missing"));
  EXPECT_EQ(ReadFile(work_ / "plain"), "x");
}

}  // namespace
}  // namespace zudovi_tool_test
