// MimeBodyPart: one part of a multipart body. Ownership and threading as
// MimeEntity; its parent is the MimeBody that holds it.
#pragma once

#include "mime/entity.h"

namespace stz::mime {

class MimeBodyPart : public MimeEntity {
 public:
  MimeBodyPart();
  MimeBodyPart(const MimeString& text, MimeMessageComponent* parent);
  ~MimeBodyPart() override;
  MimeBodyPart* Clone() const override;
};

}  // namespace stz::mime
