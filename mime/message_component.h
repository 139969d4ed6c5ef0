// MimeMessageComponent: the base of every node of a MIME tree. A node keeps
// its text and its broken-down form; Parse() rebuilds the children from the
// text, Assemble() rebuilds the text from the children when the node was
// modified. Every setter marks the node and all its ancestors modified, so
// assembling the root rebuilds only the changed branches.
// A node owns its children; children point back to their parent. A tree
// belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "mime/mime_string.h"

namespace stz::mime {

// Class ids; the class name texts are the class names themselves.
enum MimeClassId : int32_t {
  kMimeAddressClass = 1,
  kMimeAddressListClass = 2,
  kMimeBodyClass = 3,
  kMimeBodyPartClass = 4,
  kMimeDispositionTypeClass = 5,
  kMimeMechanismClass = 6,
  kMimeMediaTypeClass = 7,
  kMimeParameterClass = 8,
  kMimeDateTimeClass = 9,
  kMimeEntityClass = 10,
  kMimeFieldClass = 11,
  kMimeFieldBodyClass = 12,
  kMimeGroupClass = 13,
  kMimeHeadersClass = 14,
  kMimeMailboxClass = 15,
  kMimeMailboxListClass = 16,
  kMimeMessageClass = 17,
  kMimeMessageComponentClass = 18,
  kMimeMsgIdClass = 19,
  kMimeStampClass = 20,
  kMimeTextClass = 21,
  kMimeEncodedWordClass = 22,
};

class MimeMessageComponent {
 public:
  MimeMessageComponent();
  MimeMessageComponent(const MimeString& text, MimeMessageComponent* parent);
  virtual ~MimeMessageComponent();
  MimeMessageComponent(const MimeMessageComponent&) = delete;
  MimeMessageComponent& operator=(const MimeMessageComponent&) = delete;

  // Clears the modified flag and rebuilds the children from the text.
  virtual void Parse();
  // When modified: assembles the children, rebuilds the text, clears the flag.
  virtual void Assemble();
  // Deep copy (text, flags, children); the copy has no parent. Caller owns it.
  virtual MimeMessageComponent* Clone() const;

  // Replaces the text and marks the ancestors modified; Parse() must follow.
  void FromString(const MimeString& text);
  const MimeString& AsString() const {
    if (text_deferred_) MakeDeferredText();
    return text_;
  }
  // Replaces the text and touches no flag: for a parser that hands a child
  // its piece of text right before parsing it.
  void AssignText(const MimeString& text) {
    if (text_deferred_) DropDeferredText();
    text_ = text;
  }

  // Sets the flag here and on every ancestor up to the root.
  void SetModified();
  bool IsModified() const { return is_modified_ != 0; }

  int32_t ClassId() const { return class_id_; }
  const char* ClassName() const { return class_name_; }
  MimeMessageComponent* Parent() const { return parent_; }
  void SetParent(MimeMessageComponent* parent) { parent_ = parent; }

 protected:
  // For subclasses: fixes the class id and name.
  MimeMessageComponent(const MimeString& text, MimeMessageComponent* parent,
                       int32_t class_id, const char* class_name);
  // Copies text and flag of `other` (for Clone); the parent stays null.
  void CopyStateFrom(const MimeMessageComponent& other);
  void ClearModified() { is_modified_ = 0; }
  // A node whose text is made only when first needed (a body holding the
  // bytes it will encode) sets text_deferred_ and overrides both: the first
  // makes text_ and clears the flag, the second forgets the pending text.
  virtual void MakeDeferredText() const {}
  virtual void DropDeferredText() {}

  // Mutable for the deferred text, which a const read may have to make.
  mutable MimeString text_;
  int32_t is_modified_ = 0;
  mutable bool text_deferred_ = false;

 private:
  MimeMessageComponent* parent_ = nullptr;
  int32_t class_id_;
  const char* class_name_;
};

}  // namespace stz::mime
