/*
 * Thin wrappers that build each kind of tree node with make_unique, passing on the text and
 * parent. None of them parses, so callers must call Parse themselves.
 */
#include "mime/factory.h"

namespace stz::mime {

std::unique_ptr<MimeMessage> NewMessage(const MimeString& text, MimeMessageComponent* parent) {
  return std::make_unique<MimeMessage>(text, parent);
}

std::unique_ptr<MimeBodyPart> NewBodyPart(const MimeString& text, MimeMessageComponent* parent) {
  return std::make_unique<MimeBodyPart>(text, parent);
}

std::unique_ptr<MimeHeaders> NewHeaders(const MimeString& text, MimeMessageComponent* parent) {
  return std::make_unique<MimeHeaders>(text, parent);
}

std::unique_ptr<MimeBody> NewBody(const MimeString& text, MimeMessageComponent* parent) {
  return std::make_unique<MimeBody>(text, parent);
}

std::unique_ptr<MimeField> NewField(const MimeString& text, MimeMessageComponent* parent) {
  return std::make_unique<MimeField>(text, parent);
}

}  // namespace stz::mime
