/*
 * A whole-message node whose behaviour all comes from MimeEntity; Clone() fills a freshly made,
 * parentless MimeMessage through CloneInto.
 */
#include "mime/message.h"

namespace stz::mime {

MimeMessage::MimeMessage() : MimeMessage(MimeString(), nullptr) {}

MimeMessage::MimeMessage(const MimeString& text, MimeMessageComponent* parent)
    : MimeEntity(text, parent, kMimeMessageClass, "MimeMessage") {}

MimeMessage::~MimeMessage() = default;

MimeMessage* MimeMessage::Clone() const {
  auto* copy = new MimeMessage();
  CloneInto(copy);
  return copy;
}

}  // namespace stz::mime
