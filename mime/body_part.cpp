/*
 * Builds body parts as entities tagged kMimeBodyPartClass; Clone makes an empty part and has
 * CloneInto fill it from this one.
 */
#include "mime/body_part.h"

namespace stz::mime {

MimeBodyPart::MimeBodyPart() : MimeBodyPart(MimeString(), nullptr) {}

MimeBodyPart::MimeBodyPart(const MimeString& text, MimeMessageComponent* parent)
    : MimeEntity(text, parent, kMimeBodyPartClass, "MimeBodyPart") {}

MimeBodyPart::~MimeBodyPart() = default;

MimeBodyPart* MimeBodyPart::Clone() const {
  auto* copy = new MimeBodyPart();
  CloneInto(copy);
  return copy;
}

}  // namespace stz::mime
