// Mail as other programs write it (fixtures in data/): the message object
// keeps every file and text that a common reader shows.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "message/gw_message.h"
#include "mime/mime_string.h"

namespace stz::message {
namespace {

using mime::MimeString;

// The decoded bytes of the fixtures' files.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);
const std::string kPdf("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n");
const std::string kJpeg("\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0\0\xff\xd9", 23);
const std::string kP7s("0\x82\x01\0\x06\x09*\x86H\x86\xf7\r\x01\x07\x02\xa0", 16);

struct File {
  std::string name, type, subtype, content;
};

struct Case {
  const char* fixture;
  std::string memo_start;
  std::vector<File> files;
  std::vector<std::string> embedded_subjects = {};
};

GwMessage ParsedFixture(const std::string& name) {
  std::ifstream in(std::string(STZ_MESSAGE_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  GwMessage m;
  EXPECT_TRUE(m.ParseFrom(MimeString(text))) << name;
  return m;
}

void ExpectParsedAs(const Case& c) {
  SCOPED_TRACE(c.fixture);
  const GwMessage m = ParsedFixture(c.fixture);
  EXPECT_EQ(m.memo.text.substr(0, c.memo_start.size()), c.memo_start);
  ASSERT_EQ(m.attachments.size(), c.files.size());
  for (size_t i = 0; i < c.files.size(); ++i) {
    EXPECT_EQ(m.attachments[i].file_name, c.files[i].name) << i;
    EXPECT_EQ(m.attachments[i].type, c.files[i].type) << i;
    EXPECT_EQ(m.attachments[i].subtype, c.files[i].subtype) << i;
    EXPECT_EQ(m.attachments[i].content.ToStdString(), c.files[i].content) << i;
  }
  std::vector<std::string> subjects;
  for (const GwMessage& inner : m.embedded) subjects.push_back(inner.subject.text);
  EXPECT_EQ(subjects, c.embedded_subjects);
}

// Files nested in a multipart that also holds the text are attachments, in
// tree order; the texts of the memo's alternative forms stay out, the files
// those forms carry do not.
TEST(RealMailTest, FilesNextToTheTextInNestedMultiparts) {
  const Case cases[] = {
      // mixed[related[alternative[plain, html], png], pdf]
      {"outlook_related.eml",
       "The report is attached; the chart is below.",
       {{"image001.png", "image", "png", kPng}, {"report.pdf", "application", "pdf", kPdf}}},
      // mixed[related[html, png], pdf]
      {"thunderbird_html_related.eml",
       "<html><body><p>Minutes attached",
       {{"chart.png", "image", "png", kPng}, {"minutes.pdf", "application", "pdf", kPdf}}},
      // mixed[alternative[plain, related[html, png]], pdf]: the HTML form's text stays out, its picture not
      {"thunderbird_alternative_related.eml",
       "Minutes attached, chart inline.",
       {{"chart.png", "image", "png", kPng}, {"minutes.pdf", "application", "pdf", kPdf}}},
      // alternative[plain, mixed[html, pdf, html]]: the document of the rich form
      {"apple_mail_rich_text_document.eml",
       "Here is the contract.",
       {{"contract.pdf", "application", "pdf", kPdf}}},
      // signed[mixed[plain, png, rfc822], p7s]
      {"thunderbird_signed_picture.eml",
       "The picture from today.",
       {{"picture.png", "image", "png", kPng}, {"smime.p7s", "application", "pkcs7-signature", kP7s}},
       {"Original"}},
      // signed[mixed[plain, jpeg, plain], p7s]: the text after the picture is kept too
      {"apple_mail_signed_picture.eml",
       "The photo:",
       {{"IMG_0042.jpeg", "image", "jpeg", kJpeg},
        {"NoNameAtt", "text", "plain", "Taken this morning."},
        {"smime.p7s", "application", "pkcs7-signature", kP7s}}},
      // mixed[related[html, png, pdf]]
      {"related_html_image_pdf.eml",
       "<p>See <img",
       {{"logo.png", "image", "png", kPng}, {"terms.pdf", "application", "pdf", kPdf}}},
  };
  for (const Case& c : cases) ExpectParsedAs(c);
}

TEST(RealMailTest, ShapesThatOtherWritersUse) {
  const Case cases[] = {
      // the base64 of the picture lacks its final "="
      {"unpadded_base64.eml", "photo attached", {{"photo.jpg", "image", "jpeg", kJpeg}}},
      // blanks and tabs after the boundary delimiters
      {"transport_padding.eml", "memo text", {{"data.csv", "text", "csv", "a,b"}}},
      // boundary="=_mixed<CRLF> 0048FA7B85257CE8_="
      {"notes_folded_boundary.eml", "memo text", {{"notes.bin", "application", "octet-stream", "bytes"}}},
      // filename*=windows-1251''%ef%f0...
      {"rfc2231_lowercase.eml",
       "memo text",
       {{"\xEF\xF0\xE8\xE2\xE5\xF2.txt", "application", "octet-stream", "bytes"}}},
      // a mailbox's "From sender" line before the header
      {"mbox_from_line.eml", "memo text", {}},
  };
  for (const Case& c : cases) ExpectParsedAs(c);

  EXPECT_EQ(ParsedFixture("unpadded_base64.eml").subject.text, "TEST");  // =?NONE?B?VEVTVA=?=
  const GwMessage mbox = ParsedFixture("mbox_from_line.eml");
  EXPECT_EQ(mbox.sender.address, "sender@example.org");
  EXPECT_EQ(mbox.subject.text, "saved from a mailbox");

  // "From :" with a blank before the colon is a header field, not that line.
  GwMessage obsolete;
  ASSERT_TRUE(obsolete.ParseFrom(MimeString("From : old@example.org\r\nSubject: s\r\n\r\nbody\r\n")));
  EXPECT_EQ(obsolete.sender.address, "old@example.org");
}

}  // namespace
}  // namespace stz::message
