// Read-only questions about one entity's content fields and body. None of
// them adds a missing header field. One thread at a time, like the tree.
#pragma once

#include "mime/mime_string.h"

namespace stz::mime {

class MimeDispositionType;
class MimeEntity;
class MimeMediaType;

// The parsed Content-Type field body, or null when there is none.
const MimeMediaType* ContentTypeOf(const MimeEntity& entity);
// The parsed Content-Disposition field body, or null when there is none.
const MimeDispositionType* DispositionOf(const MimeEntity& entity);
// The Content-Transfer-Encoding as written, or empty.
MimeString TransferEncodingOf(const MimeEntity& entity);
// The body decoded by base64, quoted-printable or x-uuencode; any other
// encoding leaves the bytes as they are.
MimeString DecodedBodyOf(const MimeEntity& entity);

}  // namespace stz::mime
