/*
 * Checks the message object both ways. ParseFrom turns MIME text into sender, recipients, subject,
 * date, memo, attachments and embedded messages, and SerializeTo writes those fields back as MIME.
 * Most tests feed literal text through Parsed from message_text.h and compare fields, or build a
 * GwMessage, serialise it with Serialized and read the header with Field. Round trips chain the
 * two, so a field written by one side must come back unchanged from the other. The events test
 * gives each case its own home folder, so the log it reads holds only that case's lines.
 */
#include "message/gw_message.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mime/body.h"
#include "mime/message.h"
#include "mime/mime_string.h"
#include "tests/message/message_text.h"
#include "platform/qncom/qncom.h"
#include "testing/temp_home.h"

namespace stz::message {
namespace {

using mime::MimeString;

// Text between "\r\n<name>: " and the end of the field (folded lines joined).
std::string Field(const std::string& text, const std::string& name) {
  // Prefixing CRLF lets the first header line match like any other. Requiring CRLF before the name
  // keeps "From" from matching inside a longer name such as "X-From". The match index in the
  // prefixed string equals the name's index in text.
  const size_t at = ("\r\n" + text).find("\r\n" + name + ": ");
  if (at == std::string::npos) return "<none>";
  // The value starts after the name and ": ", so "To: Bob" found at index 0 gives pos 4.
  size_t pos = at + name.size() + 2, end = pos;
  std::string value;
  for (;;) {
    end = text.find("\r\n", pos);
    value += text.substr(pos, end - pos);
    // A following line that starts with a blank or tab is a fold: its CRLF is dropped but its
    // leading blank is kept, so "Subject: a\r\n b" yields "a b". Reaching the end of the text also
    // ends the value.
    if (end == std::string::npos || (text[end + 2] != ' ' && text[end + 2] != '\t')) return value;
    pos = end + 2;
  }
}

// A lone text/plain part with a name parameter counts as an attachment, not the memo, and its
// content keeps the trailing CRLF.
TEST(GwMessageParseTest, WhereMemoAndAttachmentsComeFrom) {
  const std::string named_text =
      "From: a@b.c\r\nContent-Type: text/plain; name=\"notes.txt\"\r\n\r\nsome text\r\n";
  GwMessage m = Parsed(named_text);
  EXPECT_EQ(m.memo.text, "");
  ASSERT_EQ(m.attachments.size(), 1u);
  EXPECT_EQ(m.attachments[0].file_name, "notes.txt");
  EXPECT_EQ(m.attachments[0].content, "some text\r\n");

  const std::string alternative_and_image =
      "From: a@b.c\r\nContent-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
      "--outer\r\nContent-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n"
      "--inner\r\nContent-Type: text/plain; charset=\"koi8-r\"\r\n\r\nplain body\r\n"
      "--inner\r\nContent-Type: text/html\r\n\r\n<b>html</b>\r\n--inner--\r\n"
      "--outer\r\nContent-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n\r\nR0lGODlh\r\n"
      "--outer--\r\n";
  // In mixed[alternative[plain, html], image] the plain form becomes the memo, with its charset
  // and with the trailing CRLF trimmed. The HTML form lands neither in html nor among the
  // attachments. The unnamed image becomes an attachment called NoNameAtt, holding the decoded
  // base64.
  m = Parsed(alternative_and_image);
  EXPECT_EQ(m.memo.text, "plain body");
  EXPECT_EQ(m.memo.charset, "koi8-r");
  EXPECT_EQ(m.html.text, "");
  ASSERT_EQ(m.attachments.size(), 1u);
  EXPECT_EQ(m.attachments[0].type, "image");
  EXPECT_EQ(m.attachments[0].file_name, "NoNameAtt");
  EXPECT_EQ(m.attachments[0].content, "GIF89a");

  const std::string html_first =
      "From: a@b.c\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/html\r\n\r\n<p>hi</p>\r\n--b--\r\n";
  // With only an HTML part, that part becomes the memo itself, and a missing charset parameter
  // reads as US-ASCII.
  m = Parsed(html_first);
  EXPECT_EQ(m.memo.text, "<p>hi</p>");
  EXPECT_EQ(m.memo.charset, "US-ASCII");
  EXPECT_TRUE(m.attachments.empty());
}

TEST(GwMessageParseTest, DecodedHeaderTexts) {
  const std::string text =
      "From: =?windows-1251?B?yOLg7Q==?= <ivan@example.ru>\r\n"
      "To: Team:;, \"Bob\" <bob@example.com>\r\n"
      "To: carol@example.com\r\n"
      "Cc: <dave@example.com>\r\n"
      "Subject: =?windows-1251?Q?=CF=F0=E8?= plain words\r\n"
      "Date: Mon, 1 Jan 2001 03:00:00 +0300\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nline=\r\n one\nline two\r\n"
      "--b\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename=\"=?koi8-r?B?8NLJ18XULnR4dA==?=\"\r\n\r\nx\r\n--b--\r\n";
  // One To field may mix a group and a mailbox, and a second To field adds to the same list,
  // giving three entries. Encoded words in names, subject and filename are decoded, and their
  // charset is kept beside the text.
  const GwMessage m = Parsed(text);
  EXPECT_EQ(m.sender.address, "ivan@example.ru");
  EXPECT_EQ(m.sender.name, "\xC8\xE2\xE0\xED");
  EXPECT_EQ(m.sender.charset, "windows-1251");
  ASSERT_EQ(m.to.size(), 3u);
  EXPECT_EQ(m.to[0].address, "");  // a group gives its name only
  EXPECT_EQ(m.to[0].name, "Team");
  EXPECT_EQ(m.to[1].name, "Bob");
  EXPECT_EQ(m.to[2].address, "carol@example.com");
  ASSERT_EQ(m.cc.size(), 1u);
  EXPECT_EQ(m.cc[0].address, "dave@example.com");
  EXPECT_EQ(m.subject.text, "\xCF\xF0\xE8 plain words");
  EXPECT_EQ(m.subject.charset, "windows-1251");
  // 03:00 at +0300 is 00:00 UTC on 2001-01-01, which is 978307200.
  EXPECT_EQ(m.date.ToUnix(), 978307200);
  // The quoted-printable soft break joins "line" and " one", and the bare LF before "line two"
  // comes out as CRLF. The final CRLF is dropped.
  EXPECT_EQ(m.memo.text, "line one\r\nline two");
  ASSERT_EQ(m.attachments.size(), 1u);
  EXPECT_EQ(m.attachments[0].file_name, "\xCF\xF0\xE8\xE2\xE5\xF2.txt");  // koi8-r name in windows-1251
}

// Events of the parse go to a state folder of the test's own.
class GwMessageEventsTest : public ::testing::Test {
 protected:
  // Reads the whole log as bytes. A log that was never written opens as a failed stream and gives
  // an empty string.
  std::string Events() const {
    std::ifstream in(home_ + "/logs/events.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // temp_ is declared before home_, so it is built first and home_ can copy its path.
  testing::TempHome temp_;
  std::string home_ = temp_.path();
};

// A chain of `levels` messages, each inside the one before.
std::string NestedChain(int levels) {
  std::string text = "From: leaf@x.y\r\nSubject: leaf\r\n\r\nleaf\r\n";
  // Each pass wraps the text in one more message/rfc822 message, so NestedChain(2) gives the top
  // message, one embedded message, then the leaf at depth 2.
  for (int i = 0; i < levels; ++i) text = "From: n@x.y\r\nContent-Type: message/rfc822\r\n\r\n" + text;
  return text;
}

int EmbeddedDepth(const GwMessage& top) {
  int depth = 0;
  // Follows the first embedded message down and counts the steps; a message with none gives 0.
  for (const GwMessage* m = &top; !m->embedded.empty(); m = &m->embedded[0]) ++depth;
  return depth;
}

TEST_F(GwMessageEventsTest, EmbeddedMessagesAndLimits) {
  GwMessage none;
  // A text that starts with the blank line has an empty header, and ParseFrom reports failure.
  EXPECT_FALSE(none.ParseFrom(MimeString("\r\nbody only")));

  // Down to the limit the chain is whole and nothing is reported.
  const GwMessage within = Parsed(NestedChain(GwMessage::kMaxEmbeddedDepth));
  EXPECT_EQ(EmbeddedDepth(within), GwMessage::kMaxEmbeddedDepth);
  EXPECT_FALSE(within.LeftOutDeepMessages());
  EXPECT_EQ(Events(), "");

  // Deeper chains end there without harm, and say so once.
  for (int levels : {GwMessage::kMaxEmbeddedDepth + 1, 200}) {
    // Both one level past the limit and 200 levels stop at kMaxEmbeddedDepth, so no input makes
    // the tree deeper.
    const GwMessage deep = Parsed(NestedChain(levels));
    EXPECT_EQ(EmbeddedDepth(deep), GwMessage::kMaxEmbeddedDepth);
    EXPECT_TRUE(deep.LeftOutDeepMessages());
  }
  const std::string events = Events();
  const std::string text = "Embedded messages nested deeper than 32 levels were left out";
  EXPECT_NE(events.find(text), std::string::npos) << events;
  // Two deep parses ran above, so the log has two lines; the parse within the limit wrote none.
  EXPECT_EQ(std::count(events.begin(), events.end(), '\n'), 2) << events;  // one per message parsed
}

TEST(GwMessageSerializeTest, SinglePartAndHeaders) {
  GwMessage m;
  m.sender = {"ivan@example.ru", "", "windows-1251"};
  m.to = {{"bob@example.com", "Bob", ""}};
  m.memo = {"\xCF\xF0\xE8\xE2\xE5\xF2", "windows-1251"};
  // 100 bytes of 0xC0 in windows-1251 force encoded words in the subject.
  m.subject = {std::string(100, '\xC0'), "windows-1251"};
  const std::string text = Serialized(m);
  EXPECT_NE(Field(text, "From").find("ivan@example.ru"), std::string::npos);
  EXPECT_EQ(Field(text, "From").find('"'), std::string::npos);  // no display name
  EXPECT_EQ(Field(text, "To"), "Bob <bob@example.com>");
  // A windows-1251 memo goes out as base64.
  EXPECT_EQ(Field(text, "Content-Transfer-Encoding"), "base64");
  EXPECT_NE(Field(text, "Content-Type").find("charset=\"windows-1251\""), std::string::npos);
  EXPECT_EQ(Field(text, "MIME-Version"), "1.0");
  EXPECT_NE(Field(text, "Message-Id"), "<none>");
  // 100 bytes make words of 39, 39 and 22 bytes.
  const std::string subject = Field(text, "Subject");
  size_t words = 0;
  // Counts encoded-word openings. p moves one past each hit, so the next search finds the next
  // word.
  for (size_t p = 0; (p = subject.find("=?windows-1251?B?", p)) != std::string::npos; ++p) ++words;
  EXPECT_EQ(words, 3u);
  auto groups = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "wMDA";  // three 0xC0 bytes
    return s;
  };
  // Each of the first two words carries 13 groups of three bytes, 39 bytes in all.
  EXPECT_NE(subject.find("=?windows-1251?B?" + groups(13) + "?="), std::string::npos) << subject;
  // The last word holds 22 bytes: seven groups carry 21, and "wA==" carries the one byte left,
  // padded.
  EXPECT_NE(subject.find("=?windows-1251?B?" + groups(7) + "wA==?="), std::string::npos) << subject;

  GwMessage anonymous;
  anonymous.to = {{"bob@example.com", "", ""}};
  anonymous.subject = {"read without encoded words", ""};  // as ParseFrom leaves it
  const std::string plain = Serialized(anonymous);
  // With no sender, the From field is left out. A subject with no charset is written as its bytes,
  // not as encoded words.
  EXPECT_EQ(Field(plain, "From"), "<none>");
  EXPECT_EQ(Field(plain, "Subject"), "read without encoded words");
}

TEST(GwMessageSerializeTest, MultipartShapesRoundTrip) {
  GwMessage m;
  m.sender = {"a@b.c", "\xC8\xE2\xE0\xED", "windows-1251"};
  m.memo = {"text", "US-ASCII"};
  m.html = {"<p>text</p>", "US-ASCII"};
  // The file name is windows-1251 bytes and the content includes a NUL. Both must come back
  // unchanged.
  m.attachments.push_back({"application", "octet-stream", "", "\xCE\xF2\xF7\xB8\xF2 1.txt", "", std::string("\0\1\2", 3)});
  const std::string text = Serialized(m);
  EXPECT_NE(Field(text, "Content-Type").find("multipart/alternative"), std::string::npos);

  // text/plain, text/html, then the attachment, in one multipart/alternative
  // body (kept as the connectors have always received it).
  mime::MimeMessage tree(MimeString(text), nullptr);
  tree.Parse();
  // Three parts at the top level: plain, HTML and the attachment, with no nested multipart.
  EXPECT_EQ(tree.Body().BodyPartCount(), 3);
  const GwMessage back = Parsed(text);
  EXPECT_EQ(back.sender.name, m.sender.name);
  EXPECT_EQ(back.memo.text, "text");
  ASSERT_EQ(back.attachments.size(), 1u);
  EXPECT_EQ(back.attachments[0].file_name, m.attachments[0].file_name);
  EXPECT_EQ(back.attachments[0].content, m.attachments[0].content);

  GwMessage outer;
  // Wrapping the parsed message in another checks that an embedded message survives serialising
  // and parsing.
  outer.embedded.push_back(back);
  const GwMessage again = Parsed(Serialized(outer));
  ASSERT_EQ(again.embedded.size(), 1u);
  EXPECT_EQ(again.embedded[0].sender.address, "a@b.c");
}

TEST(GwMessageTest, DatesKeepTheirZone) {
  // FromUnix keeps the given zone in minutes and fills the fields as local time there: 00:00 UTC
  // plus 180 minutes is 03:00.
  GwDate d = GwDate::FromUnix(978307200, 180);  // 2001-01-01 00:00 UTC seen at +0300
  EXPECT_EQ(d.hour, 3u);
  EXPECT_EQ(d.ZoneMinutes(), 180);
  EXPECT_EQ(d.ToUnix(), 978307200);
  // Format gives the weekday and the zero-padded date only, with no time.
  EXPECT_EQ(d.Format(), "Mon, 01 Jan 2001");
  // At -300 minutes the same instant is 19:00 on 31 December 2000, the day before.
  GwDate west = GwDate::FromUnix(978307200, -300);
  EXPECT_EQ(west.day, 31u);
  EXPECT_EQ(west.ToUnix(), 978307200);

  GwMessage m;
  m.date = west;
  const GwMessage back = Parsed(Serialized(m));
  EXPECT_EQ(back.date.ToUnix(), 978307200);
  // The zone survives a serialise and parse, not just the instant.
  EXPECT_EQ(back.date.ZoneMinutes(), -300);
}

TEST(GwMessageSerializeTest, TextEncodingChoice) {
  const struct {
    const char* charset;
    const char* text;
    char encoding;
  } cases[] = {
      {"us-ascii", "\xFF", 0},          {"windows-1251", "plain", 'B'}, {"ISO-8859-1", "plain", 0},
      {"ISO-8859-1", "two\r\nlines", 'Q'}, {"iso-8859-9", "\xE9", 'Q'},  {"ISO-8859-5", "\xE9", 'B'},
  };
  // Each case pairs a text and charset with the expected choice of 'B', 'Q' or 0. Plain ASCII gets
  // 0 under ISO-8859-1 but 'B' under windows-1251, and a CRLF turns ISO-8859-1 to 'Q'.
  for (const auto& c : cases) EXPECT_EQ(ChooseTextEncoding({c.text, c.charset}), c.encoding) << c.charset;
}

}  // namespace
}  // namespace stz::message
