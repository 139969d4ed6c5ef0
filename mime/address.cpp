/*
 * Every constructor delegates to the protected one, which hands a class id and name to
 * MimeFieldBody; a subclass can pass its own id, which IsGroup reads. Clone builds an unparented
 * copy from the text, then copies component state and the validity flag.
 */
#include "mime/address.h"

namespace stz::mime {

MimeAddress::MimeAddress() : MimeAddress(MimeString(), nullptr) {}

MimeAddress::MimeAddress(const MimeString& text, MimeMessageComponent* parent)
    : MimeAddress(text, parent, kMimeAddressClass, "MimeAddress") {}

MimeAddress::MimeAddress(const MimeString& text, MimeMessageComponent* parent, int32_t class_id,
                         const char* class_name)
    : MimeFieldBody(text, parent, class_id, class_name) {}

MimeAddress::~MimeAddress() = default;

MimeAddress* MimeAddress::Clone() const {
  auto* copy = new MimeAddress(text_, nullptr);
  copy->CopyAddressFrom(*this);
  return copy;
}

void MimeAddress::CopyAddressFrom(const MimeAddress& other) {
  CopyStateFrom(other);
  is_valid_ = other.is_valid_;
}

}  // namespace stz::mime
