// MimeMessage: a whole Internet message (the root of a tree, or the nested
// message of a message/* body). Ownership and threading as MimeEntity.
#pragma once

#include "mime/entity.h"

namespace stz::mime {

class MimeMessage : public MimeEntity {
 public:
  MimeMessage();
  MimeMessage(const MimeString& text, MimeMessageComponent* parent);
  ~MimeMessage() override;
  MimeMessage* Clone() const override;
};

}  // namespace stz::mime
