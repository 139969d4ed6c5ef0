// Factories of the MIME tree: each returns a new, unparsed node holding the
// given text, attached to `parent` (null for a root). The caller owns it.
#pragma once

#include <memory>

#include "mime/body.h"
#include "mime/body_part.h"
#include "mime/field.h"
#include "mime/headers.h"
#include "mime/message.h"

namespace stz::mime {

std::unique_ptr<MimeMessage> NewMessage(const MimeString& text, MimeMessageComponent* parent);
std::unique_ptr<MimeBodyPart> NewBodyPart(const MimeString& text, MimeMessageComponent* parent);
std::unique_ptr<MimeHeaders> NewHeaders(const MimeString& text, MimeMessageComponent* parent);
std::unique_ptr<MimeBody> NewBody(const MimeString& text, MimeMessageComponent* parent);
std::unique_ptr<MimeField> NewField(const MimeString& text, MimeMessageComponent* parent);

}  // namespace stz::mime
