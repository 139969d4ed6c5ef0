/*
 * Checks that MessageItems turns a GwMessage into engine stream items. The order is from, to,
 * subject, date, body, attachments, then each embedded message between begin and end markers. A
 * native address is sent with type "EX", an SMTP address with "SMTP", and texts given in other
 * charsets are recoded to windows-1251.
 */
#include "pipeline/message_items.h"

#include <gtest/gtest.h>

#include "message/address_forms.h"
#include "mime/mime_string.h"
#include "platform/engine/engine_items.h"

namespace stz::pipeline {
namespace {

using engine::StreamItem;

// Yields the encapsulated SMTP form of a native address. MessageItems turns it back: item 0
// carries "EX" and the original /O=ORG/CN=ALICE.
std::string Encapsulated(const char* native) {
  char smtp[message::kEncapsulatedSize] = {};
  char display[message::kDisplayNameSize] = {};
  message::EX2SMTPAddr(native, smtp, sizeof smtp, display, sizeof display);
  return smtp;
}

TEST(MessageItemsTest, StreamOrderNativeAddressesAndWindows1251Texts) {
  message::GwMessage m;
  m.date = message::GwDate::FromUnix(86400, 0);
  m.sender = {Encapsulated("/O=ORG/CN=ALICE"), "Alice", "us-ascii"};
  m.to = {{"bob@example.org", "\xE2\xCF\xC2", "koi8-r"}};  // KOI8-R "Bob" in Cyrillic
  m.subject = {"\xF0\xD2\xC9\xD7\xC5\xD4", "KOI8-R"};
  m.memo = {"body", "windows-1251"};
  m.attachments.push_back({"application", "pdf", "", "a.pdf", "", mime::MimeString("%PDF")});
  m.embedded.emplace_back();
  m.embedded.back().sender = {"carol@example.org", "", ""};

  std::vector<StreamItem> items;
  MessageItems(m, &items);
  std::vector<uint32_t> kinds;
  for (const auto& i : items) kinds.push_back(i.kind);
  // The embedded message sets only its sender, yet a date item follows its FROM. Its empty body
  // gives no item.
  EXPECT_EQ(kinds, (std::vector<uint32_t>{MHD_FROM, MHD_TO, MHD_SUBJECT, MHD_DATE, MHD_BODY, MHD_ATTACHMENT,
                                          MHD_BEGIN_ATTACH_MESSAGE, MHD_FROM, MHD_DATE, MHD_END_ATTACH_MESSAGE}));
  EXPECT_EQ(items[0].a, "EX");
  EXPECT_EQ(items[0].c, "/O=ORG/CN=ALICE");
  EXPECT_EQ(items[1].a, "SMTP");
  // The KOI8-R display name comes back as windows-1251 bytes. The subject's upper-case charset
  // name "KOI8-R" is recoded the same way.
  EXPECT_EQ(items[1].b, "\xC1\xEE\xE1");
  EXPECT_EQ(items[1].c, "bob@example.org");
  EXPECT_EQ(items[2].a, "\xCF\xF0\xE8\xE2\xE5\xF2");
  // The date is in 100-ns ticks since 1601. 116444736000000000 is the 1970 offset, and 86400 s
  // adds 86400 × 10^7 ticks.
  EXPECT_EQ(items[3].date, 116444736000000000ull + 86400ull * 10000000ull);
  EXPECT_EQ(items[5].a, "a.pdf");
  EXPECT_EQ(items[5].b, "%PDF");
  EXPECT_EQ(items[7].c, "carol@example.org");
}

}  // namespace
}  // namespace stz::pipeline
