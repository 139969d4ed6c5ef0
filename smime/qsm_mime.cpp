/*
 * Provides thin helpers over the MIME library for the S/MIME routines. They parse text into a
 * message, decode a body by its transfer encoding, base64-encode bytes, and read, set, remove or
 * copy header fields. Helpers that change headers mark them modified.
 */
#include "smime/qsm_mime.h"

#include "mime/body.h"
#include "mime/codec_strings.h"
#include "mime/factory.h"
#include "mime/field.h"
#include "mime/headers.h"

namespace stz::smime {

using mime::MimeString;

std::unique_ptr<mime::MimeMessage> ParseMessage(const MimeString& text) {
  auto message = mime::NewMessage(text, nullptr);
  message->Parse();
  return message;
}

std::string DecodedBody(const mime::MimeEntity& entity) {
  const MimeString& body = entity.Body().AsString();
  const mime::MimeField* cte = entity.Headers().FindField("content-transfer-encoding");
  MimeString decoded;
  // Compared without case; any other encoding, such as 7bit, or no field at all returns the body
  // text unchanged.
  if (cte && cte->FieldBodyText().EqualsNoCase("quoted-printable")) {
    mime::DecodeQuotedPrintable(body, &decoded);
    return decoded.ToStdString();
  }
  if (cte && cte->FieldBodyText().EqualsNoCase("base64")) {
    mime::DecodeBase64(body, &decoded);
    return decoded.ToStdString();
  }
  return body.ToStdString();
}

MimeString Base64Lines(const std::string& bytes) {
  MimeString out;
  mime::EncodeBase64(MimeString(bytes), &out);
  return out;
}

MimeString FieldValue(const mime::MimeEntity& entity, std::string_view name) {
  const mime::MimeField* field = entity.Headers().FindField(name);
  return field ? field->FieldBodyText() : MimeString();
}

void SetFieldValue(mime::MimeEntity& entity, std::string_view name, const char* spelling, const MimeString& value) {
  mime::MimeHeaders& headers = entity.Headers();
  // Only the first matching field is changed; any duplicates keep their values.
  if (mime::MimeField* field = headers.FindField(name)) {
    field->SetFieldBodyText(value);
    return;
  }
  // A new field is written as spelling, ": ", value and CRLF, then parsed so the header tree holds
  // it like a field read from text.
  MimeString text(spelling);
  text.Append(": ");
  text.Append(value);
  text.Append("\r\n");
  auto field = mime::NewField(text, &headers);
  field->Parse();
  field->SetModified();
  headers.AppendField(std::move(field));
}

void RemoveFields(mime::MimeEntity& entity, std::string_view name) {
  mime::MimeHeaders& headers = entity.Headers();
  // Walks from the end, so removing a field does not shift the indices still to be visited.
  for (int i = headers.FieldCount() - 1; i >= 0; --i)
    if (headers.FieldAt(i).FieldName().EqualsNoCase(name)) headers.RemoveFieldAt(i);
  headers.SetModified();
}

void CopyHeaderBlock(const mime::MimeEntity& from, mime::MimeEntity& to) {
  // Round-trips through text, replacing the whole header block of to with that of from.
  to.Headers().FromString(from.Headers().AsString());
  to.Headers().Parse();
  to.Headers().SetModified();
}

std::string Extension(const MimeString& file_name) {
  // The last dot counts, so "a.tar.gz" gives "gz" and "name." gives empty text.
  size_t dot = file_name.RFind('.');
  if (dot == MimeString::npos) return {};
  return file_name.SubString(dot + 1).ToStdString();
}

}  // namespace stz::smime
