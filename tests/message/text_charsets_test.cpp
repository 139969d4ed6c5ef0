// Names and subjects keep their meaning through parse and serialisation:
// windows-1251 when every character has a byte there, else their own set.
#include <gtest/gtest.h>

#include <string>

#include "message/charset.h"
#include "message/gw_message.h"
#include "message/mime_access.h"
#include "mime/body.h"
#include "mime/body_part.h"
#include "mime/message.h"
#include "mime/encoded_word.h"
#include "mime/mime_string.h"
#include "tests/message/message_text.h"
#include "mime/text.h"

namespace stz::message {
namespace {

using mime::MimeString;

std::string WithAttachment(const std::string& disposition) {
  return "From: a@b.c\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
         "--b\r\nContent-Type: image/png\r\nContent-Disposition: attachment; " +
         disposition + "\r\n\r\nx\r\n--b--\r\n";
}

TEST(TextCharsetsTest, AttachmentNamesKeepTheirMeaning) {
  const struct {
    const char* disposition;
    std::string name;     // as the message object holds it
    std::string charset;  // of that name
    const char* written;  // the name parameter when serialised again
  } cases[] = {
      {"filename*=utf-8''%D1%84%D0%BE%D1%82%D0%BE.png", "\xF4\xEE\xF2\xEE.png", "windows-1251",
       "filename*=windows-1251''%F4%EE%F2%EE.png"},
      {"filename=\"=?iso-8859-5?Q?=E4=DE=E2=DE.png?=\"", "\xF4\xEE\xF2\xEE.png", "windows-1251",
       "filename*=windows-1251''%F4%EE%F2%EE.png"},
      {"filename=\"=?koi8-r?B?8NLJ18XULnBuZw==?=\"", "\xCF\xF0\xE8\xE2\xE5\xF2.png", "windows-1251",
       "filename*=windows-1251''%CF%F0%E8%E2%E5%F2.png"},
      // Characters windows-1251 has no byte for stay UTF-8, labelled so.
      {"filename=\"=?utf-8?B?5paH5Lu2LnR4dA==?=\"", "\xE6\x96\x87\xE4\xBB\xB6.txt", "utf-8",
       "filename*=utf-8''%E6%96%87%E4%BB%B6.txt"},
      {"filename=\"=?iso-8859-1?Q?caf=E9.txt?=\"", "caf\xE9.txt", "iso-8859-1", "filename*=iso-8859-1''caf%E9.txt"},
      // A label that is no plain name is not written back.
      {"filename=\"=?x;y=z?Q?caf=E9.txt?=\"", "caf\xE9.txt", "x;y=z", "filename*=unknown-8bit''caf%E9.txt"},
      {"filename=\"plain.png\"", "plain.png", "", "Filename=\"plain.png\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disposition);
    const GwMessage m = Parsed(WithAttachment(c.disposition));
    ASSERT_EQ(m.attachments.size(), 1u);
    EXPECT_EQ(m.attachments[0].file_name, c.name);
    EXPECT_EQ(m.attachments[0].file_name_charset, c.charset);

    // Carried inside another message, as an assembly with --embed does.
    GwMessage outer;
    outer.embedded.push_back(m);
    const std::string text = Serialized(outer);
    EXPECT_NE(text.find(c.written), std::string::npos) << text;
    const GwMessage back = Parsed(text);
    ASSERT_EQ(back.embedded.size(), 1u);
    ASSERT_EQ(back.embedded[0].attachments.size(), 1u);
    EXPECT_EQ(back.embedded[0].attachments[0].file_name, c.name);

    // A tree built for sending, once assembled, names the file as the
    // parsed message does: the engine takes the name from it.
    mime::MimeMessage built;
    m.SerializeTo(built, true, 0);
    built.Assemble();
    const mime::MimeBody& parts = built.Body();
    ASSERT_EQ(parts.BodyPartCount(), 2);
    EXPECT_EQ(AttachmentFileNameOf(parts.BodyPartAt(1)), c.name);
  }
}

TEST(TextCharsetsTest, SubjectsAndNamesOfSeveralCharsets) {
  const struct {
    const char* words;
    std::string text;
    std::string charset;
  } cases[] = {
      // Both Cyrillic: windows-1251 holds them.
      {"=?koi8-r?B?8NLJ18XU?= - =?utf-8?B?0LzQuNGA?=", "\xCF\xF0\xE8\xE2\xE5\xF2 -\xEC\xE8\xF0", "windows-1251"},
      // windows-1251 has no byte for the ideographs: UTF-8 for all of it.
      {"=?windows-1251?B?zvL3uPI=?= =?utf-8?B?5paH5Lu2?=",
       "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82\xE6\x96\x87\xE4\xBB\xB6", "UTF-8"},
      // One set stays as it came; a character cut across two words joins.
      {"=?utf-8?B?0A==?= =?utf-8?B?vNC40YA=?=", "\xD0\xBC\xD0\xB8\xD1\x80", "utf-8"},
      {"=?koi8-r?B?8NLJ18XU?= words", "\xF0\xD2\xC9\xD7\xC5\xD4 words", "koi8-r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    const GwMessage m = Parsed(std::string("From: ") + c.words + " <a@b.c>\r\nSubject: " + c.words + "\r\n\r\n");
    EXPECT_EQ(m.subject.text, c.text);
    EXPECT_EQ(m.subject.charset, c.charset);
    EXPECT_EQ(m.sender.name, c.text);
    EXPECT_EQ(m.sender.charset, c.charset);
    const GwMessage back = Parsed(Serialized(m));
    EXPECT_EQ(back.subject.text, c.text);
    EXPECT_EQ(back.subject.charset, c.charset);
  }
}

TEST(TextCharsetsTest, Utf8SubjectWordsHoldWholeCharacters) {
  GwMessage m;
  for (int i = 0; i < 40; ++i) m.subject.text += "\xD0\xB6";  // 80 bytes of U+0436
  for (const char* charset : {"UTF-8", "utf-8"}) {
    m.subject.charset = charset;
    const std::string text = Serialized(m);
    const size_t at = text.find("Subject: ") + 9;
    mime::MimeText words(MimeString(text.substr(at, text.find("\r\nDate:") - at)), nullptr);
    words.Parse();
    ASSERT_GE(words.WordCount(), 2u);
    for (size_t i = 0; i < words.WordCount(); ++i) {
      const std::string word = words.WordAt(i).DecodedText().ToStdString();
      EXPECT_NO_THROW(utf8(word.data(), word.size())) << i;
    }
    EXPECT_EQ(Parsed(text).subject.text, m.subject.text);
  }
}

}  // namespace
}  // namespace stz::message
