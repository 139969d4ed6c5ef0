/*
 * Base behaviour shared by every tree node. The plain Parse() and Assemble() only clear the
 * modified flag, FromString() replaces the text and flags the ancestors, and SetModified() walks
 * the parent pointers up to the root.
 */
#include "mime/message_component.h"

namespace stz::mime {

MimeMessageComponent::MimeMessageComponent()
    : MimeMessageComponent(MimeString(), nullptr) {}

MimeMessageComponent::MimeMessageComponent(const MimeString& text, MimeMessageComponent* parent)
    : MimeMessageComponent(text, parent, kMimeMessageComponentClass, "MimeMessageComponent") {}

MimeMessageComponent::MimeMessageComponent(const MimeString& text, MimeMessageComponent* parent,
                                           int32_t class_id, const char* class_name)
    : text_(text), parent_(parent), class_id_(class_id), class_name_(class_name) {}

MimeMessageComponent::~MimeMessageComponent() = default;

void MimeMessageComponent::Parse() { is_modified_ = 0; }

void MimeMessageComponent::Assemble() { is_modified_ = 0; }

MimeMessageComponent* MimeMessageComponent::Clone() const {
  auto* copy = new MimeMessageComponent(text_, nullptr);
  copy->CopyStateFrom(*this);
  return copy;
}

// Any pending deferred text is dropped first, so a later AsString() cannot regenerate it over the
// new text. Only the parent chain is flagged here, not this node.
void MimeMessageComponent::FromString(const MimeString& text) {
  if (text_deferred_) DropDeferredText();
  text_ = text;
  if (parent_ != nullptr) parent_->SetModified();
}

void MimeMessageComponent::SetModified() {
  // Stops at the root, whose parent is null; the flag is set on every node in between, even ones
  // already flagged.
  for (MimeMessageComponent* node = this; node != nullptr; node = node->parent_) {
    node->is_modified_ = 1;
  }
}

void MimeMessageComponent::CopyStateFrom(const MimeMessageComponent& other) {
  // Uses AsString() rather than text_, so a deferred text is made before it is copied.
  text_ = other.AsString();
  is_modified_ = other.is_modified_;
}

}  // namespace stz::mime
