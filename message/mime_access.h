// Read-only questions the message object asks of a MIME entity. None of
// them adds a missing header field. One thread at a time, like the tree.
#pragma once

#include <string>
#include <string_view>

#include "message/gw_records.h"
#include "mime/entity_access.h"
#include "mime/mime_string.h"

namespace stz::mime {
class MimeEntity;
class MimeMediaType;
}

namespace stz::message {

// The content field and body readers of the MIME library.
using mime::ContentTypeOf;
using mime::DecodedBodyOf;
using mime::DispositionOf;
using mime::TransferEncodingOf;

// The value of the first parameter of that name (any case); false when none.
bool FindParameter(const mime::MimeMediaType* type, std::string_view name, mime::MimeString* value);

// The entity's media type enum; text when it has no Content-Type field.
int32_t MediaTypeOf(const mime::MimeEntity& entity);
// The decoded Content-Type "name", else the Content-Disposition filename.
std::string FileNameOf(const mime::MimeEntity& entity);
// The Content-Disposition filename, else the Content-Type "name" (decoded),
// with its character set; and that name alone.
GwText AttachmentFileNameTextOf(const mime::MimeEntity& entity);
std::string AttachmentFileNameOf(const mime::MimeEntity& entity);
// The value of the first Content-Type parameter "charset"; false when none.
bool FindCharset(const mime::MimeEntity& entity, mime::MimeString* charset);
// Text entity with no file name, or multipart holding such a part at any depth.
bool HoldsText(const mime::MimeEntity& entity);

}  // namespace stz::message
