// MimeFieldBody: the common base of the structured field bodies (addresses,
// dates, media types, ...). A plain MimeFieldBody keeps its text as it is.
// Owned by its MimeField; one thread at a time.
#pragma once

#include "mime/message_component.h"

namespace stz::mime {

class MimeFieldBody : public MimeMessageComponent {
 public:
  MimeFieldBody();
  MimeFieldBody(const MimeString& text, MimeMessageComponent* parent);
  ~MimeFieldBody() override;

  void Parse() override;
  void Assemble() override;
  MimeFieldBody* Clone() const override;

 protected:
  MimeFieldBody(const MimeString& text, MimeMessageComponent* parent, int32_t class_id,
                const char* class_name);
};

}  // namespace stz::mime
