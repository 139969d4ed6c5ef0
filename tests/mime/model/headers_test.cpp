/*
 * Checks MimeHeaders: lookup by name with case ignored, index checks that throw
 * MimeBoundsException, editing the field list, and creation of missing fields. CreateFieldBody
 * chooses each new field's body class from the field name. The typed accessors such as To or
 * ContentType find their field or append it on first use, so later calls return the same object
 * without adding a field.
 */
#include <gtest/gtest.h>

#include "mime/exceptions.h"
#include "mime/factory.h"
#include "mime/headers.h"
#include "mime/media_type.h"
#include "mime/mechanism.h"
#include "mime/disposition_type.h"
#include "mime/message.h"
#include "mime/address_list.h"
#include "mime/date_time.h"
#include "mime/mailbox_list.h"
#include "mime/msg_id.h"
#include "mime/stamp.h"
#include "mime/text.h"

namespace stz::mime {
namespace {

std::unique_ptr<MimeMessage> Parsed(const char* text) {
  auto message = NewMessage(MimeString(text), nullptr);
  message->Parse();
  return message;
}

// Names match whole with case ignored, so "Receive" finds nothing. FindField returns the first of
// two Received fields.
TEST(HeadersTest, FindAndPresenceIgnoreCase) {
  auto message = Parsed("DATE: x\r\nfrom: a\r\nReceived: 1\r\nreceived: 2\r\n\r\n");
  const MimeHeaders& headers = message->Headers();
  EXPECT_TRUE(headers.HasDate());
  EXPECT_TRUE(headers.HasFrom());
  EXPECT_FALSE(headers.HasSubject());
  EXPECT_FALSE(headers.HasContentType());
  EXPECT_EQ(headers.FindField("RECEIVED")->FieldBodyText(), "1");  // the first in order
  EXPECT_EQ(headers.FindField("Receive"), nullptr);
}

// Indices below zero or at or past FieldCount throw, and inserting at 3 into a two-field list
// throws too. MimeMemoryException keeps two sizes, the bytes needed and the bytes asked.
TEST(HeadersTest, IndexOutsideTheListThrowsBoundsError) {
  auto message = Parsed("A: 1\r\nB: 2\r\n\r\n");
  MimeHeaders& headers = message->Headers();
  for (int index : {-1, 2, 1000}) {
    try {
      headers.FieldAt(index);
      ADD_FAILURE() << index;
    } catch (const MimeException& e) {
      // The bounds exception is caught through its MimeException base and gives its own message.
      EXPECT_STREQ(e.what(), "Bounds error");
    }
    EXPECT_THROW(headers.RemoveFieldAt(index), MimeBoundsException);
  }
  EXPECT_THROW(headers.InsertFieldAt(3, std::make_unique<MimeField>()), MimeBoundsException);
  EXPECT_STREQ(MimeException().what(), "Unspecified error");
  const MimeMemoryException memory(17, 32);
  EXPECT_STREQ(memory.what(), "Memory allocation error");
  EXPECT_EQ(memory.Needed(), 17u);
  EXPECT_EQ(memory.Asked(), 32u);
}

// RemoveFieldAt hands the field back as a unique_ptr with its parent cleared. InsertFieldAt sets
// the parent again and marks the message modified, so Assemble writes the new order.
TEST(HeadersTest, EditingTheList) {
  auto message = Parsed("A: 1\r\nB: 2\r\nC: 3\r\n\r\nbody");
  MimeHeaders& headers = message->Headers();
  std::unique_ptr<MimeField> b = headers.RemoveFieldAt(1);
  EXPECT_EQ(b->Parent(), nullptr);
  EXPECT_EQ(headers.FieldAt(1).FieldName(), "C");
  headers.InsertFieldAt(0, std::move(b));
  EXPECT_EQ(headers.FieldAt(0).Parent(), &headers);
  EXPECT_TRUE(message->IsModified());
  message->Assemble();
  EXPECT_EQ(message->AsString(), "B: 2\r\nA: 1\r\nC: 3\r\n\r\nbody");
  // With no fields left, the assembled entity is the empty separator line followed by the body.
  headers.DeleteAllFields();
  message->Assemble();
  EXPECT_EQ(message->AsString(), "\r\nbody");
}

// FieldBodyFor appends a field named exactly as asked when none matches, creates the body class
// for that name, and links parent and child both ways.
TEST(HeadersTest, MissingFieldIsAppendedWithItsOwnName) {
  auto message = Parsed("subject: hi\r\n\r\nbody");
  MimeHeaders& headers = message->Headers();
  MimeFieldBody& type = headers.FieldBodyFor("Content-Type");
  ASSERT_EQ(headers.FieldCount(), 2);
  EXPECT_EQ(headers.FieldAt(1).FieldName(), "Content-Type");
  EXPECT_EQ(headers.FieldAt(1).FieldBody(), &type);
  EXPECT_EQ(type.Parent(), &headers.FieldAt(1));
  EXPECT_EQ(type.ClassId(), kMimeMediaTypeClass);
  EXPECT_EQ(&headers.ContentType(), &type);
  EXPECT_TRUE(message->IsModified());
  // An existing field keeps its own spelling and is not duplicated.
  EXPECT_EQ(&headers.FieldBodyFor("SUBJECT"), headers.FieldAt(0).FieldBody());
  EXPECT_EQ(headers.FieldCount(), 2);
}

// CreateFieldBody picks the class from the name with case ignored. An unknown name, an empty one,
// or one that only begins like a known name, such as "toX", gets MimeText. Resent-To maps to
// MimeText while To and Resent-Reply-To map to address lists.
TEST(HeadersTest, FieldBodyClassFollowsTheName) {
  const struct {
    const char* name;
    int32_t class_id;
  } cases[] = {
      {"CONTENT-TYPE", kMimeMediaTypeClass},
      {"content-transfer-encoding", kMimeMechanismClass},
      {"Content-Disposition", kMimeDispositionTypeClass},
      {"Bcc", kMimeAddressListClass},          {"resent-reply-to", kMimeAddressListClass},
      {"TO", kMimeAddressListClass},           {"From", kMimeMailboxListClass},
      {"resent-from", kMimeMailboxListClass},  {"Return-Path", kMimeMailboxClass},
      {"resent-sender", kMimeMailboxClass},    {"Resent-Date", kMimeDateTimeClass},
      {"content-id", kMimeMsgIdClass},         {"Resent-Message-ID", kMimeMsgIdClass},
      {"received", kMimeStampClass},           {"Subject", kMimeTextClass},
      {"MIME-Version", kMimeTextClass},        {"Resent-To", kMimeTextClass},
      {"", kMimeTextClass},                    {"toX", kMimeTextClass},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CreateFieldBody(MimeString(c.name), MimeString(), nullptr)->ClassId(), c.class_id) << c.name;
  }
  // A field body of a foreign class is replaced by the expected one.
  auto message = Parsed("Content-Type: text/html\r\n\r\n");
  // After a plain MimeFieldBody is set, ContentType still finds a media type that parsed the same
  // text and reads the html subtype.
  MimeField& field = message->Headers().FieldAt(0);
  field.SetFieldBody(std::make_unique<MimeFieldBody>(field.FieldBodyText(), nullptr));
  EXPECT_EQ(message->Headers().ContentType().Subtype(), kMimeSubtypeHtml);
}

// On an empty message each accessor appends its field in call order, spelled as in names below.
// Calling To again, or FieldBodyFor with other case, finds the existing field and the count stays
// 13.
TEST(HeadersTest, TypedAccessorsCreateTheirFieldsOnce) {
  MimeMessage message;
  MimeHeaders& headers = message.Headers();
  EXPECT_EQ(headers.Bcc().ClassId(), kMimeAddressListClass);
  EXPECT_EQ(headers.Cc().ClassId(), kMimeAddressListClass);
  EXPECT_EQ(headers.Date().ClassId(), kMimeDateTimeClass);
  EXPECT_EQ(headers.From().ClassId(), kMimeMailboxListClass);
  EXPECT_EQ(headers.MessageId().ClassId(), kMimeMsgIdClass);
  EXPECT_EQ(headers.Received().ClassId(), kMimeStampClass);
  EXPECT_EQ(headers.Subject().ClassId(), kMimeTextClass);
  EXPECT_EQ(headers.To().ClassId(), kMimeAddressListClass);
  EXPECT_EQ(headers.ContentDescription().ClassId(), kMimeTextClass);
  EXPECT_EQ(headers.ContentTransferEncoding().ClassId(), kMimeMechanismClass);
  EXPECT_EQ(headers.ContentType().ClassId(), kMimeMediaTypeClass);
  EXPECT_EQ(headers.MimeVersion().ClassId(), kMimeTextClass);
  EXPECT_EQ(headers.ContentDisposition().ClassId(), kMimeDispositionTypeClass);
  const char* names[] = {"Bcc", "Cc", "Date", "From", "Message-Id", "Received", "Subject", "To",
                         "Content-Description", "Content-Transfer-Encoding", "Content-Type",
                         "MIME-Version", "Content-Disposition"};
  ASSERT_EQ(headers.FieldCount(), 13);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(headers.FieldAt(i).FieldName(), names[i]);
  headers.To();
  headers.FieldBodyFor("mime-version");
  EXPECT_EQ(headers.FieldCount(), 13);
  EXPECT_TRUE(headers.HasReceived() && headers.HasMessageId() && headers.HasContentDescription() &&
              headers.HasContentTransferEncoding() && headers.HasContentDisposition());
}

}  // namespace
}  // namespace stz::mime
