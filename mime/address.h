// MimeAddress: the base of the two kinds of address in an address list, a
// MimeMailbox or a MimeGroup. Owned by its list or field; one thread at a
// time.
#pragma once

#include "mime/field_body.h"

namespace stz::mime {

class MimeAddress : public MimeFieldBody {
 public:
  MimeAddress();
  MimeAddress(const MimeString& text, MimeMessageComponent* parent);
  ~MimeAddress() override;

  MimeAddress* Clone() const override;

  // A mailbox is complete with a local part and a domain, a group with a name.
  bool IsValid() const { return is_valid_ != 0; }
  bool IsGroup() const { return ClassId() == kMimeGroupClass; }

 protected:
  MimeAddress(const MimeString& text, MimeMessageComponent* parent, int32_t class_id,
              const char* class_name);
  void CopyAddressFrom(const MimeAddress& other);

  int32_t is_valid_ = 0;
};

}  // namespace stz::mime
