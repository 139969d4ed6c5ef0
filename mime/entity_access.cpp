/*
 * Looks up the content fields of one entity by name and hands back their parsed field bodies or
 * text. DecodedBodyOf chooses a decoder by the transfer encoding.
 */
#include "mime/entity_access.h"

#include "mime/body.h"
#include "mime/codec_strings.h"
#include "mime/disposition_type.h"
#include "mime/entity.h"
#include "mime/field.h"
#include "mime/headers.h"
#include "mime/media_type.h"
#include "mime/uudecode.h"

namespace stz::mime {

const MimeMediaType* ContentTypeOf(const MimeEntity& entity) {
  const MimeField* f = entity.Headers().FindField("content-type");
  // dynamic_cast gives null when the field body is of another class, for example one set through
  // SetFieldBody.
  return f ? dynamic_cast<const MimeMediaType*>(f->FieldBody()) : nullptr;
}

const MimeDispositionType* DispositionOf(const MimeEntity& entity) {
  const MimeField* f = entity.Headers().FindField("content-disposition");
  return f ? dynamic_cast<const MimeDispositionType*>(f->FieldBody()) : nullptr;
}

MimeString TransferEncodingOf(const MimeEntity& entity) {
  const MimeField* f = entity.Headers().FindField("content-transfer-encoding");
  return f ? f->FieldBodyText() : MimeString();
}

MimeString DecodedBodyOf(const MimeEntity& entity) {
  const MimeString& body = entity.Body().AsString();
  // The match ignores ASCII case but is otherwise exact, so a value carrying anything beyond the
  // name falls to the raw-bytes branch.
  const MimeString encoding = TransferEncodingOf(entity);
  MimeString out;
  if (encoding.EqualsNoCase("base64")) {
    DecodeBase64(body, &out);
  } else if (encoding.EqualsNoCase("quoted-printable")) {
    DecodeQuotedPrintable(body, &out);
  } else if (encoding.EqualsNoCase("x-uuencode")) {
    MimeUudecoder decoder;
    decoder.Decode(body);
    out = decoder.Bytes();
  } else {
    // Any unknown or missing encoding returns the body bytes as they are.
    out = body;
  }
  return out;
}

}  // namespace stz::mime
