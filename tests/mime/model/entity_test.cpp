/*
 * Checks how a whole entity is split, parsed, edited, reassembled and cloned. SplitEntity finds
 * where the headers end and the body starts. Parsing turns header lines into MimeField objects
 * under MimeHeaders. Assemble rebuilds only what was changed and keeps the original text of the
 * rest. Every test parses first through Parsed.
 */
#include <gtest/gtest.h>

#include "mime/body.h"
#include "mime/factory.h"
#include "mime/headers.h"
#include "mime/message.h"
#include "mime/address_list.h"
#include "mime/date_time.h"
#include "mime/mailbox.h"
#include "mime/media_type.h"

namespace stz::mime {
namespace {

// Builds a message with no parent and parses it at once, so callers can read its headers and body
// straight away.
std::unique_ptr<MimeMessage> Parsed(const std::string& text) {
  auto message = NewMessage(MimeString(text), nullptr);
  message->Parse();
  return message;
}

// The header block ends at the first line that is empty or is neither a field nor a fold. An empty
// line belongs to neither part. A non-field line starts the body, and LF-only line ends work too.
TEST(EntitySplitTest, HeaderBlockAndBody) {
  const struct {
    const char* text;
    const char* headers;
    const char* body;
  } cases[] = {
      {"A: 1\r\nB: 2\r\n\r\nbody\r\n", "A: 1\r\nB: 2\r\n", "body\r\n"},
      {"A: 1\nB: 2\n\nbody\n", "A: 1\nB: 2\n", "body\n"},
      {"A: 1\r\nB: 2\r\n", "A: 1\r\nB: 2\r\n", ""},  // all header lines, no empty line
      {"A: 1\r\nB: 2", "A: 1\r\nB: 2", ""},
      {"\r\nX: not a field\r\n", "", "X: not a field\r\n"},
      {"\nbody", "", "body"},
      {"A: 1\r\nno colon here\r\nC: 3\r\n", "A: 1\r\n", "no colon here\r\nC: 3\r\n"},
      {"A: 1\r\n folded\r\n\tmore\r\n\r\nx", "A: 1\r\n folded\r\n\tmore\r\n", "x"},
      {"just text", "", "just text"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const MimeString text(c.text);
    // headers_end is the length of the header block and body_begin the offset of the body; they
    // differ by the empty line's length when there is one.
    const EntitySplit split = SplitEntity(text);
    EXPECT_EQ(text.SubString(0, split.headers_end), c.headers) << c.text;
    EXPECT_EQ(text.SubString(split.body_begin), c.body) << c.text;
  }
}

// A fold stays inside the body text with its CRLF, and the field's AsString returns its original
// lines including the final CRLF.
TEST(EntityTest, FoldedFieldKeepsInnerLineEnd) {
  auto message = Parsed("Subject: first\r\n second\r\nTo: a@b.c\r\n\r\nHello\r\n");
  MimeHeaders& headers = message->Headers();
  ASSERT_EQ(headers.FieldCount(), 2);
  EXPECT_EQ(headers.FieldAt(0).FieldName(), "Subject");
  EXPECT_EQ(headers.FieldAt(0).FieldBodyText(), "first\r\n second");
  EXPECT_EQ(headers.FieldAt(0).AsString(), "Subject: first\r\n second\r\n");
  EXPECT_EQ(headers.FieldAt(1).FieldBodyText(), "a@b.c");
  EXPECT_EQ(message->Body().AsString(), "Hello\r\n");
}

// The name loses trailing spaces before the colon, the body is taken after the first colon only
// and trimmed on both sides, and a line with no colon becomes a whole name with an empty body.
TEST(EntityTest, FieldNameAndBodyAreTrimmed) {
  const struct {
    const char* field;
    const char* name;
    const char* body;
  } cases[] = {
      {"X-A :  \t value \t\r\n", "X-A", "value"},
      {"X-B:\r\n", "X-B", ""},
      {"X-C:a:b\n", "X-C", "a:b"},
      {" continuation only\r\n", " continuation only", ""},
  };
  for (const auto& c : cases) {
    MimeField field(MimeString(c.field), nullptr);
    field.Parse();
    EXPECT_EQ(field.FieldName(), c.name) << c.field;
    EXPECT_EQ(field.FieldBodyText(), c.body) << c.field;
  }
}

// Parsing and assembling with no edits must give back the input byte for byte. This includes LF
// line ends, a leading non-field line, embedded NULs and empty input.
TEST(EntityTest, UnchangedMessageAssemblesToItsText) {
  const std::string texts[] = {
      "From: a@b.c\r\nSubject: x\r\n\r\nbody\r\n",
      "From: a@b.c\nSubject: x\n\nbody\n",
      "Bad line\r\nFrom: x\r\n",
      std::string("X: \0\r\n\r\n\0\0", 10),
      "",
  };
  for (const std::string& t : texts) {
    auto message = Parsed(t);
    message->Assemble();
    EXPECT_EQ(message->AsString(), t);
  }
}

// FindField ignores case. The edit marks the message but not the body as modified. Only Subject is
// rebuilt, with a single space and CRLF, and the separator line becomes CRLF. Other fields keep
// their LF endings and spacing, and Assemble clears the flag.
TEST(EntityTest, ChangedFieldIsRebuiltAndTheRestReused) {
  auto message = Parsed("From:   a@b.c\nSubject: old\nX-Keep:\tas is \n\nbody\n");
  MimeField& subject = *message->Headers().FindField("SUBJECT");
  subject.SetFieldBodyText(MimeString("new"));
  EXPECT_TRUE(message->IsModified());
  EXPECT_FALSE(message->Body().IsModified());
  message->Assemble();
  EXPECT_EQ(message->AsString(), "From:   a@b.c\nSubject: new\r\nX-Keep:\tas is \n\r\nbody\n");
  EXPECT_FALSE(message->IsModified());
}

// Typed field bodies are changed through their own setters. Assemble writes each changed field
// anew: the new To member follows a comma and a fold, Date is formatted from Unix time 0 in UTC,
// and the media-type parameter goes on a folded line. Untouched fields keep their text.
TEST(EntityTest, ChangedFieldBodiesAssembleIntoTheirFields) {
  auto message = Parsed(
      "From: a@b.c\r\nTo: x@y.z\r\nDate: Tue, 3 Dec 2026 10:00 +0300\r\n"
      "Content-Type: text/html; charset=utf-8\r\nX-Other: kept\r\n\r\nbody");
  MimeHeaders& headers = message->Headers();
  // The mailbox is parsed before it is appended, so it holds its address.
  auto* added = new MimeMailbox(MimeString("q@r.s"), nullptr);
  added->Parse();
  headers.To().Append(added);
  headers.Date().SetFromUnixTime(0, MimeDateTime::Zone::kUtc);
  headers.ContentType().SetSubtype(kMimeSubtypePlain);
  message->Assemble();
  EXPECT_EQ(message->AsString().ToStdString(),
            "From: a@b.c\r\n"
            "To: x@y.z,\r\n q@r.s\r\n"  // unchanged members keep their text
            "Date: Thu, 1 Jan 1970 00:00:00 +0000 (UTC)\r\n"
            "Content-Type: text/Plain;\r\n  charset=utf-8\r\n"
            "X-Other: kept\r\n"
            "\r\nbody");
}

// Clone copies every level and points each parent link inside the copy. Editing and assembling the
// copy leaves the source's text and modified flag unchanged.
TEST(EntityTest, CloneIsDeepAndIndependent) {
  auto message = Parsed("Subject: one\r\nTo: x@y.z\r\n\r\nbody\r\n");
  std::unique_ptr<MimeMessage> copy(message->Clone());
  EXPECT_EQ(copy->AsString(), message->AsString());
  EXPECT_EQ(copy->Headers().Parent(), copy.get());
  EXPECT_EQ(copy->Headers().FieldAt(0).Parent(), &copy->Headers());
  EXPECT_EQ(copy->Headers().FieldAt(0).FieldBody()->Parent(), &copy->Headers().FieldAt(0));
  copy->Headers().FieldAt(0).SetFieldBodyText(MimeString("two"));
  copy->Assemble();
  EXPECT_EQ(copy->AsString(), "Subject: two\r\nTo: x@y.z\r\n\r\nbody\r\n");
  EXPECT_EQ(message->AsString(), "Subject: one\r\nTo: x@y.z\r\n\r\nbody\r\n");
  EXPECT_FALSE(message->IsModified());
}

// Each class reports its own fixed ClassId and its name. A fresh message's headers have the
// message as parent.
TEST(EntityTest, ClassIdsAndNames) {
  MimeMessage message;
  EXPECT_EQ(message.ClassId(), 17);
  EXPECT_STREQ(message.ClassName(), "MimeMessage");
  EXPECT_EQ(message.Headers().ClassId(), 14);
  EXPECT_EQ(message.Body().ClassId(), 3);
  EXPECT_EQ(message.Headers().Parent(), &message);
  EXPECT_EQ(MimeBodyPart().ClassId(), 4);
  EXPECT_EQ(MimeEntity().ClassId(), 10);
  EXPECT_EQ(MimeField().ClassId(), 11);
  EXPECT_EQ(MimeFieldBody().ClassId(), 12);
  EXPECT_STREQ(MimeMessageComponent().ClassName(), "MimeMessageComponent");
}

}  // namespace
}  // namespace stz::mime
