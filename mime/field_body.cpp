/*
 * Base field body: Parse and Assemble only clear the modified flag, so the text stays exactly as
 * given. Clone copies the text and state into a new object with no parent, and the protected
 * constructor lets subclasses pass their own class id and name.
 */
#include "mime/field_body.h"

namespace stz::mime {

MimeFieldBody::MimeFieldBody() : MimeFieldBody(MimeString(), nullptr) {}

MimeFieldBody::MimeFieldBody(const MimeString& text, MimeMessageComponent* parent)
    : MimeFieldBody(text, parent, kMimeFieldBodyClass, "MimeFieldBody") {}

MimeFieldBody::MimeFieldBody(const MimeString& text, MimeMessageComponent* parent, int32_t class_id,
                             const char* class_name)
    : MimeMessageComponent(text, parent, class_id, class_name) {}

MimeFieldBody::~MimeFieldBody() = default;

void MimeFieldBody::Parse() { ClearModified(); }

void MimeFieldBody::Assemble() { ClearModified(); }

MimeFieldBody* MimeFieldBody::Clone() const {
  auto* copy = new MimeFieldBody(text_, nullptr);
  copy->CopyStateFrom(*this);
  return copy;
}

}  // namespace stz::mime
