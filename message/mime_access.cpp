/*
 * Answers read-only questions about a MIME entity's Content-Type and Content-Disposition fields.
 * Each lookup checks the field pointer it gets, so a missing field yields a default answer.
 * HoldsText walks multipart children through MediaTypeOf and FileNameOf.
 */
#include "message/mime_access.h"

#include "message/gw_message.h"
#include "mime/body.h"
#include "mime/body_part.h"
#include "mime/disposition_type.h"
#include "mime/entity.h"
#include "mime/field.h"
#include "mime/headers.h"
#include "mime/media_type.h"
#include "mime/parameter.h"

namespace stz::message {

using mime::MimeEntity;
using mime::MimeString;

bool FindParameter(const mime::MimeMediaType* type, std::string_view name, MimeString* value) {
  // A null type skips the loop; when a name repeats, the first match wins.
  for (size_t i = 0; type && i < type->ParameterCount(); ++i) {
    const mime::MimeParameter& p = type->ParameterAt(i);
    if (p.Attribute().EqualsNoCase(name)) {
      *value = p.Value();
      return true;
    }
  }
  return false;
}

int32_t MediaTypeOf(const MimeEntity& entity) {
  // No field means text, the MIME default; a field that does not read as a media type gives the
  // null type.
  if (!entity.Headers().FindField("content-type")) return mime::kMimeTypeText;
  const mime::MimeMediaType* type = ContentTypeOf(entity);
  return type ? type->Type() : mime::kMimeTypeNull;
}

std::string FileNameOf(const MimeEntity& entity) {
  const mime::MimeMediaType* type = ContentTypeOf(entity);
  std::string name = type ? DecodeFileName(type->Name()) : std::string();
  if (name.empty()) {
    const mime::MimeDispositionType* disposition = DispositionOf(entity);
    if (disposition) name = DecodeFileName(disposition->FileName());
  }
  return name;
}

GwText AttachmentFileNameTextOf(const MimeEntity& entity) {
  const mime::MimeDispositionType* disposition = DispositionOf(entity);
  // This is FileNameOf's order reversed: the disposition filename comes first, and the
  // Content-Type name is read only when that is empty.
  GwText name = disposition ? DecodeFileNameText(disposition->FileName()) : GwText();
  if (name.text.empty()) {
    const mime::MimeMediaType* type = ContentTypeOf(entity);
    if (type) name = DecodeFileNameText(type->Name());
  }
  return name;
}

std::string AttachmentFileNameOf(const MimeEntity& entity) { return AttachmentFileNameTextOf(entity).text; }

bool FindCharset(const MimeEntity& entity, MimeString* charset) {
  return FindParameter(ContentTypeOf(entity), "charset", charset);
}

bool HoldsText(const MimeEntity& entity) {
  const int32_t type = MediaTypeOf(entity);
  // A named text part counts as an attachment, not body text; other non-multipart types never hold
  // text.
  if (type == mime::kMimeTypeText) return FileNameOf(entity).empty();
  if (type != mime::kMimeTypeMultipart) return false;
  const mime::MimeBody& body = entity.Body();
  for (int i = 0; i < body.BodyPartCount(); ++i)
    if (HoldsText(body.BodyPartAt(i))) return true;
  return false;
}

}  // namespace stz::message
