/*
 * Builds the outgoing message that carries the engine's container, starting from a fresh
 * MimeMessage. msg_from_p7m copies the addressing fields and subject with CopyHeader. It then
 * either makes the message itself the named container or builds a two-part multipart/mixed through
 * MakeMultipart. NameContainer gives both forms the same Content-Type name and disposition
 * filename, and the assembled tree is returned as text.
 */
#include "pipeline/transport_wrapper.h"

#include <memory>

#include "message/mime_fields.h"
#include "mime/address_list.h"
#include "mime/body.h"
#include "mime/body_part.h"
#include "mime/disposition_type.h"
#include "mime/field.h"
#include "mime/headers.h"
#include "mime/mailbox_list.h"
#include "mime/mechanism.h"
#include "mime/media_type.h"
#include "mime/msg_id.h"
#include "mime/parameter.h"
#include "mime/text.h"

namespace stz::pipeline {
namespace {

using mime::MimeAddressList;
using mime::MimeHeaders;
using mime::MimeMailbox;
using mime::MimeString;

// Every mailbox of the source's fields called `name`, into the field that
// `target` makes (only when there is one to copy).
void CopyMailboxes(const MimeHeaders& from, std::string_view name, MimeAddressList& (MimeHeaders::*target)(),
                   MimeHeaders& to) {
  for (int i = 0; i < from.FieldCount(); ++i) {
    const mime::MimeField& field = from.FieldAt(i);
    // Names match case-insensitively and every matching field is read, so two To fields both
    // contribute.
    if (!field.FieldName().EqualsNoCase(name)) continue;
    // A body that is not an address list gives null, and the field is passed over.
    const auto* list = dynamic_cast<const MimeAddressList*>(field.FieldBody());
    for (size_t k = 0; list && k < list->Count(); ++k)
      if (!list->At(k).IsGroup()) (to.*target)().Append(static_cast<const MimeMailbox&>(list->At(k)).Clone());
  }
}

void CopyHeader(const MimeHeaders& from, MimeHeaders& to) {
  const mime::MimeField* field = from.FindField("from");
  const auto* senders = field ? dynamic_cast<const mime::MimeMailboxList*>(field->FieldBody()) : nullptr;
  // Only the first mailbox of the field FindField returns is copied; a From with no mailbox list
  // or no mailbox leaves the target From untouched.
  if (senders && senders->Count() > 0) to.From().Append(senders->At(0).Clone());
  CopyMailboxes(from, "to", &MimeHeaders::To, to);
  CopyMailboxes(from, "cc", &MimeHeaders::Cc, to);
  CopyMailboxes(from, "bcc", &MimeHeaders::Bcc, to);
  field = from.FindField("message-id");
  if (const auto* id = field ? dynamic_cast<const mime::MimeMsgId*>(field->FieldBody()) : nullptr) {
    // Copied as local part and domain, not as text.
    to.MessageId().SetLocalPart(id->LocalPart());
    to.MessageId().SetDomain(id->Domain());
  }
  if ((field = from.FindField("subject")) != nullptr) {
    // The raw body text is set and parsed again, so encoded words stay as written.
    to.Subject().FromString(field->FieldBodyText());
    to.Subject().Parse();
  }
}

void AddParameter(mime::MimeMediaType& type, const char* attribute, const char* value) {
  // Allocated on the heap and handed to AppendParameter; no pointer to it is kept here.
  auto* p = new mime::MimeParameter;
  p->SetAttribute(attribute);
  p->SetValue(value);
  type.AppendParameter(p);
}

// Content-Type application/octet-stream and Content-Disposition attachment,
// both naming the container.
void NameContainer(MimeHeaders& headers) {
  mime::MimeMediaType& type = headers.ContentType();
  type.SetType(mime::kMimeTypeApplication);
  type.SetSubtype(mime::kMimeSubtypeOctetStream);
  // The name goes into both the Content-Type name and the disposition filename, so a receiver
  // looking at either finds kContainerFileName.
  type.SetName(kContainerFileName);
  mime::MimeDispositionType& disposition = headers.ContentDisposition();
  disposition.SetDisposition(mime::kMimeDispositionAttachment);
  disposition.SetFileName(kContainerFileName);
}

void MakeMultipart(mime::MimeMessage& msg, const MimeString& container) {
  message::SetMimeVersion(msg);
  mime::MimeMediaType& type = msg.Headers().ContentType();
  type.SetType(mime::kMimeTypeMultipart);
  type.SetSubtype(mime::kMimeSubtypeMixed);
  type.CreateBoundary(0);

  // First part: base64 text/plain with no body set, so it is empty; it is appended before the
  // file, so the container is the second part.
  auto text = std::make_unique<mime::MimeBodyPart>();
  text->Headers().ContentTransferEncoding().SetEncoding(mime::kMimeEncodingBase64);
  mime::MimeMediaType& text_type = text->Headers().ContentType();
  text_type.SetType(mime::kMimeTypeText);
  text_type.SetSubtype(mime::kMimeSubtypePlain);
  AddParameter(text_type, "charset", "windows-1251");
  msg.Body().AppendBodyPart(std::move(text));

  auto file = std::make_unique<mime::MimeBodyPart>();
  file->Headers().ContentTransferEncoding().SetEncoding(mime::kMimeEncodingBase64);
  NameContainer(file->Headers());
  // FromBase64Of is given the raw container bytes, matching the base64 transfer encoding set
  // above.
  file->Body().FromBase64Of(container);
  msg.Body().AppendBodyPart(std::move(file));
}

}  // namespace

MimeString msg_from_p7m(const mime::MimeMessage& source, std::string_view container, uint32_t output_message_flags) {
  mime::MimeMessage msg;
  CopyHeader(source.Headers(), msg.Headers());
  // Read only while the message is assembled below.
  const MimeString bytes = MimeString::Borrow(container.data(), container.size());
  // substr on a shorter view gives fewer bytes, so with the flag a container of 0 or 1 bytes never
  // matches CR LF and takes the binary form. With flags 0x10000 and a container starting "\r\nX",
  // the multipart form is built instead.
  if ((output_message_flags & kOutputBinaryAttachments) && container.substr(0, 2) != "\r\n") {
    NameContainer(msg.Headers());
    // Here the message body is the container bytes themselves, with the top-level headers naming
    // it.
    msg.Body().FromString(bytes);
  } else {
    MakeMultipart(msg, bytes);
  }
  // Assemble runs after every header and part has been set, and AsString then gives the result.
  msg.Assemble();
  return msg.AsString();
}

}  // namespace stz::pipeline
