// MIME helpers shared by the S/MIME routines. Trees made here belong to the
// caller; one thread each.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "mime/entity.h"
#include "mime/message.h"
#include "mime/mime_string.h"

namespace stz::smime {

// A parsed root message of text.
std::unique_ptr<mime::MimeMessage> ParseMessage(const mime::MimeString& text);

// The entity's body text decoded by its Content-Transfer-Encoding:
// "quoted-printable" or "base64" (either case); any other value, or no such
// field, leaves it as it is.
std::string DecodedBody(const mime::MimeEntity& entity);

// Base64 with 76-character CRLF lines.
mime::MimeString Base64Lines(const std::string& bytes);

// The field's body text, or empty when the entity has no such field.
mime::MimeString FieldValue(const mime::MimeEntity& entity, std::string_view name);
// Sets the body text of the first field called name (appending one written
// spelling when there is none).
void SetFieldValue(mime::MimeEntity& entity, std::string_view name, const char* spelling,
                   const mime::MimeString& value);
// Removes every field called name (ASCII case ignored).
void RemoveFields(mime::MimeEntity& entity, std::string_view name);
// A copy of the other entity's whole header block, in order, into entity.
void CopyHeaderBlock(const mime::MimeEntity& from, mime::MimeEntity& to);

// The extension of a file name: the text after its last '.'; empty
// without one.
std::string Extension(const mime::MimeString& file_name);

}  // namespace stz::smime
