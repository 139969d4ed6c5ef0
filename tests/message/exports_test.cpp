// The exported assembly and parse functions, as a connector calls them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "stzudovi.h"
#include "testing/temp_dir.h"

namespace {

// Copies the text GetBuf returns into a std::string at once; the returned count must equal the
// size written out, and a null pointer gives an empty string.
std::string Text(void* h) {
  char* text = nullptr;
  uint32_t size = 0;
  const uint32_t n = ZUDOVI_GetBuf(h, &text, &size);
  EXPECT_EQ(n, size);
  return text ? std::string(text, size) : std::string();
}

// The length is passed explicitly, so the text needs no terminator.
void* Parse(const std::string& text) { return ZUDOVI_ParseInit(text.data(), static_cast<uint32_t>(text.size())); }

// Closes the handle through ZUDOVI_ParseClose at scope exit; the tests wrap assembly handles from
// ZUDOVI_AssembleInit in it as well.
struct Handle {
  explicit Handle(void* p) : h(p) {}
  ~Handle() { ZUDOVI_ParseClose(h); }
  void* h;
};

// A message with only a text body stays a single part: the assertions find no "multipart" and a
// base64 body.
TEST(AssemblyTest, SimpleMessageIsOneBase64TextPart) {
  Handle a(ZUDOVI_AssembleInit());
  ZUDOVI_SetSender(a.h, "\xC8\xE2\xE0\xED", "ivan@example.ru", "SMTP");
  ZUDOVI_SetRecipient(a.h, "bob@example.com", "Bob", "SMTP", 1);
  // Kind 4 and a null type are both dropped, so only Bob is read back.
  ZUDOVI_SetRecipient(a.h, "nobody@example.com", "", "SMTP", 4);   // no such kind
  ZUDOVI_SetRecipient(a.h, "nobody@example.com", "", nullptr, 1);  // no type
  ZUDOVI_SetSubject(a.h, "Hello");
  ZUDOVI_SetMemoText(a.h, "\xCF\xF0\xE8\xE2\xE5\xF2\r\n");
  // Date 0 is written as the epoch in +0000.
  ZUDOVI_SetDate(a.h, 0);
  const std::string text = Text(a.h);
  // Even a plain ASCII subject is written as a base64 windows-1251 encoded word.
  EXPECT_NE(text.find("Subject: =?windows-1251?B?SGVsbG8=?="), std::string::npos) << text;
  EXPECT_NE(text.find("Content-Transfer-Encoding: base64"), std::string::npos);
  EXPECT_NE(text.find("Date: Thu, 1 Jan 1970 00:00:00 +0000"), std::string::npos);
  EXPECT_EQ(text.find("multipart"), std::string::npos);

  // Parsing the assembled text back checks that the sender name bytes, the subject and the memo
  // survive the round trip.
  Handle p(Parse(text));
  ASSERT_NE(p.h, nullptr);
  EXPECT_STREQ(ZUDOVI_GetSender(p.h), "ivan@example.ru");
  EXPECT_STREQ(ZUDOVI_GetSenderName(p.h), "\xC8\xE2\xE0\xED");
  EXPECT_EQ(ZUDOVI_GetRecipientsNum(p.h), 1u);
  EXPECT_STREQ(ZUDOVI_GetRecipientName(p.h, 0), "Bob");
  EXPECT_STREQ(ZUDOVI_GetSubject(p.h), "Hello");
  EXPECT_STREQ(ZUDOVI_GetMemoText(p.h), "\xCF\xF0\xE8\xE2\xE5\xF2\r\n");
  EXPECT_EQ(ZUDOVI_GetDate(p.h), 0);
}

TEST(AssemblyTest, NativeAddressesAttachmentsAndEmbedded) {
  Handle a(ZUDOVI_AssembleInit());
  // The type is given in lowercase, and with no name the display name is later read back from the
  // last component of the address.
  ZUDOVI_SetSender(a.h, nullptr, "/o=Org/cn=Recipients/cn=jsmith", "ex");
  ZUDOVI_SetRecipient(a.h, "CN=Mary Major/O=Org", nullptr, "NOTES", 2);
  ZUDOVI_SetRecipient(a.h, "hidden@example.com", "", "SMTP", 3);
  ZUDOVI_AddAtt(a.h, "data.bin", "\0\1\2\3", 4);
  void* inner = ZUDOVI_AssembleInit();
  ZUDOVI_SetSender(inner, "", "inner@example.com", "SMTP");
  ZUDOVI_AddEmbedMes(a.h, inner);
  // The inner handle is closed right after being added; the assertions below still find it in the
  // outer message.
  ZUDOVI_AssembleClose(inner);  // the copy stays in the outer message

  const std::string text = Text(a.h);
  EXPECT_NE(text.find("multipart/"), std::string::npos);
  EXPECT_NE(text.find("Content-Disposition: attachment"), std::string::npos);
  Handle p(Parse(text));
  ASSERT_NE(p.h, nullptr);
  // Generous buffer, since ZUDOVI_GetActualAddress takes no size.
  char native[4096];
  ZUDOVI_GetActualAddress(ZUDOVI_GetSender(p.h), native);
  EXPECT_STREQ(ZUDOVI_GetType(ZUDOVI_GetSender(p.h)), "EX");
  EXPECT_STREQ(native, "/o=Org/cn=Recipients/cn=jsmith");
  EXPECT_STREQ(ZUDOVI_GetSenderName(p.h), "jsmith");
  ASSERT_EQ(ZUDOVI_GetRecipientsNum(p.h), 1u);  // Bcc is not read back
  EXPECT_STREQ(ZUDOVI_GetRecipientName(p.h, 0), "Mary Major");
  ASSERT_EQ(ZUDOVI_GetAttNum(p.h), 1u);
  EXPECT_STREQ(ZUDOVI_GetAttName(p.h, 0), "data.bin");
  ASSERT_EQ(ZUDOVI_GetAttSize(p.h, 0), 4u);
  EXPECT_EQ(std::memcmp(ZUDOVI_GetAttContent(p.h, 0), "\0\1\2\3", 4), 0);
  ASSERT_EQ(ZUDOVI_GetEmbedNum(p.h), 1u);
  Handle e(ZUDOVI_ParseEmbedInit(p.h, 0));
  ASSERT_NE(e.h, nullptr);
  EXPECT_STREQ(ZUDOVI_GetSender(e.h), "inner@example.com");
  // An index past the embedded count returns null.
  EXPECT_EQ(ZUDOVI_ParseEmbedInit(p.h, 1), nullptr);
}

// Two To addresses and one named Cc; a text part and a base64 attachment whose "AAEC" decodes to
// the three bytes 0, 1, 2.
const char kTwoToOneCc[] =
    "To: one@example.com, two@example.com\r\n"
    "Cc: Three <three@example.com>\r\n"
    "Subject: numbers\r\n"
    "Date: Mon, 1 Jan 2001 03:00:00 +0300\r\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
    "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
    "--b\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "AAEC\r\n--b--\r\n";

TEST(ParseTest, GettersAndRanges) {
  Handle p(Parse(kTwoToOneCc));
  ASSERT_NE(p.h, nullptr);
  // There is no From header, so sender and sender name are null.
  EXPECT_EQ(ZUDOVI_GetSender(p.h), nullptr);
  EXPECT_EQ(ZUDOVI_GetSenderName(p.h), nullptr);
  EXPECT_EQ(ZUDOVI_GetRecipientsNum(p.h), 3u);
  EXPECT_STREQ(ZUDOVI_GetRecipient(p.h, 2), "three@example.com");
  EXPECT_STREQ(ZUDOVI_GetRecipientName(p.h, 2), "Three");
  // Index 3 is past the three recipients, so null comes back.
  EXPECT_EQ(ZUDOVI_GetRecipient(p.h, 3), nullptr);
  EXPECT_EQ(ZUDOVI_GetRecipientName(p.h, 3), nullptr);
  // The +0300 offset is taken off, so 03:00 local becomes midnight UTC, 978307200.
  EXPECT_EQ(ZUDOVI_GetDate(p.h), 978307200);
  // The body comes back without its trailing CR LF.
  EXPECT_STREQ(ZUDOVI_GetMemoText(p.h), "body");
  ASSERT_EQ(ZUDOVI_GetAttSize(p.h, 0), 3u);
  EXPECT_EQ(std::memcmp(ZUDOVI_GetAttContent(p.h, 0), "\0\1\2", 3), 0);
  EXPECT_EQ(ZUDOVI_GetAttName(p.h, 1), nullptr);
  EXPECT_EQ(ZUDOVI_GetAttContent(p.h, 1), nullptr);
  EXPECT_EQ(ZUDOVI_GetAttSize(p.h, 1), 0u);
  EXPECT_EQ(ZUDOVI_GetEmbedNum(p.h), 0u);

  // Reads the header only from a terminated string: the memo is empty and there are no
  // attachments.
  Handle header(ZUDOVI_ParseInitHeader(kTwoToOneCc));
  ASSERT_NE(header.h, nullptr);
  EXPECT_STREQ(ZUDOVI_GetSubject(header.h), "numbers");
  EXPECT_EQ(ZUDOVI_GetRecipientsNum(header.h), 3u);
  EXPECT_STREQ(ZUDOVI_GetMemoText(header.h), "");
  EXPECT_EQ(ZUDOVI_GetAttNum(header.h), 0u);
  // A header with no blank line after it is rejected.
  EXPECT_EQ(ZUDOVI_ParseInitHeader("Subject: no blank line\r\n"), nullptr);
  // Text that starts with the blank line has no header and is rejected.
  EXPECT_EQ(Parse("\r\nno header at all"), nullptr);
}

// GetBuf writes the new text over the old one's memory when it may: never
// while an attachment read as it stood (no transfer encoding) still shares
// that memory. Each call's text reads back with the same attachments.
TEST(ParseTest, GetBufLeavesAttachmentBytesAlone) {
  const std::string text =
      "From: a@example.com\r\nTo: b@example.com\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
      "--b\r\nContent-Type: text/csv; name=\"t.csv\"\r\n\r\n" + std::string(3000, 'x') + "\r\n"
      "--b\r\nContent-Type: application/octet-stream; name=\"z.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "AAEC\r\n--b--\r\n";
  Handle p(Parse(text));
  ASSERT_NE(p.h, nullptr);
  ASSERT_EQ(ZUDOVI_GetAttNum(p.h), 2u);
  // The pointer is taken before the two GetBuf calls and read after them, showing the attachment
  // bytes were left alone.
  const auto* plain = static_cast<const char*>(ZUDOVI_GetAttContent(p.h, 0));
  const uint32_t plain_size = ZUDOVI_GetAttSize(p.h, 0);
  ASSERT_EQ(plain_size, 3000u);
  const std::string first = Text(p.h);
  const std::string second = Text(p.h);
  EXPECT_EQ(std::string(plain, plain_size), std::string(3000, 'x'));
  EXPECT_NE(first.find("t.csv"), std::string::npos);
  // The second call's text parses back with both attachments whole.
  Handle again(Parse(second));
  ASSERT_NE(again.h, nullptr);
  ASSERT_EQ(ZUDOVI_GetAttNum(again.h), 2u);
  EXPECT_EQ(std::string(static_cast<const char*>(ZUDOVI_GetAttContent(again.h, 0)), ZUDOVI_GetAttSize(again.h, 0)),
            std::string(3000, 'x'));
  EXPECT_EQ(std::memcmp(ZUDOVI_GetAttContent(again.h, 1), "\0\1\2", 3), 0);
}

TEST(ParseTest, NullHandlesAreHarmless) {
  // The outputs are set to non-zero values first so that GetBuf's reset to null and 0 is visible.
  char* text = reinterpret_cast<char*>(1);
  uint32_t size = 7;
  EXPECT_EQ(ZUDOVI_GetBuf(nullptr, &text, &size), 0u);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(size, 0u);
  ZUDOVI_ParseClose(nullptr);
  ZUDOVI_AssembleClose(nullptr);
  ZUDOVI_SetSender(nullptr, "n", "a@b", "EX");
  ZUDOVI_SetRecipient(nullptr, "a@b", "n", "SMTP", 1);
  ZUDOVI_SetSubject(nullptr, "s");
  ZUDOVI_SetMemoText(nullptr, "m");
  ZUDOVI_SetDate(nullptr, 0);
  ZUDOVI_AddAtt(nullptr, "n", "d", 1);
  ZUDOVI_AddEmbedMes(nullptr, nullptr);
  EXPECT_EQ(ZUDOVI_ParseInit(nullptr, 5), nullptr);
  EXPECT_EQ(ZUDOVI_ParseInitHeader(nullptr), nullptr);
  EXPECT_EQ(ZUDOVI_ParseEmbedInit(nullptr, 0), nullptr);
  EXPECT_EQ(ZUDOVI_GetSender(nullptr), nullptr);
  EXPECT_EQ(ZUDOVI_GetSenderName(nullptr), nullptr);
  EXPECT_EQ(ZUDOVI_GetRecipientsNum(nullptr), 0u);
  EXPECT_EQ(ZUDOVI_GetRecipient(nullptr, 0), nullptr);
  EXPECT_EQ(ZUDOVI_GetRecipientName(nullptr, 0), nullptr);
  EXPECT_EQ(ZUDOVI_GetSubject(nullptr), nullptr);
  EXPECT_EQ(ZUDOVI_GetMemoText(nullptr), nullptr);
  EXPECT_EQ(ZUDOVI_GetDate(nullptr), 0);
  EXPECT_EQ(ZUDOVI_GetAttNum(nullptr), 0u);
  EXPECT_EQ(ZUDOVI_GetAttName(nullptr, 0), nullptr);
  EXPECT_EQ(ZUDOVI_GetAttContent(nullptr, 0), nullptr);
  EXPECT_EQ(ZUDOVI_GetAttSize(nullptr, 0), 0u);
  EXPECT_EQ(ZUDOVI_GetEmbedNum(nullptr), 0u);
  EXPECT_EQ(ZUDOVI_GetRecipientAltAddress(nullptr, "f", nullptr), nullptr);
  ZUDOVI_GetActualAddress(nullptr, nullptr);
}

// The left side of the first line, 300 characters long, is cut to fit the 260-byte buffer; the
// target is matched without regard to case; a hit returns out itself, and a miss or a missing file
// returns null.
TEST(AltAddressExportTest, ReadsTheFile) {
  const std::string dir = stz::testing::MakeTempDir("stz_alt_");
  const std::string file = dir + "/alt.txt";
  const char* path = file.c_str();
  const std::string line = std::string(300, 'z') + "=>bob@example.com\r\nalt@x=>amy@example.com";
  // Binary mode keeps the CR LF bytes exactly as written.
  std::ofstream(file, std::ios::binary) << line;
  char out[260];
  ASSERT_EQ(ZUDOVI_GetRecipientAltAddress("BOB@example.com", path, out), out);
  // 259 characters plus the terminator fill the 260 bytes.
  EXPECT_EQ(std::string(out), std::string(259, 'z'));
  EXPECT_STREQ(ZUDOVI_GetRecipientAltAddress("amy@example.com", path, out), "alt@x");
  EXPECT_EQ(ZUDOVI_GetRecipientAltAddress("carl@example.com", path, out), nullptr);
  std::remove(path);
  EXPECT_EQ(ZUDOVI_GetRecipientAltAddress("bob@example.com", path, out), nullptr);  // no file
  std::filesystem::remove_all(dir);
}

}  // namespace
