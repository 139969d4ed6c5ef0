// MimeMailboxList: the body of From and Resent-From, and the members of a
// group: mailboxes separated by commas. Owns its mailboxes; one thread at
// a time.
#pragma once

#include <memory>

#include "mime/mailbox.h"
#include "mime/owned_nodes.h"

namespace stz::mime {

class MimeMailboxList : public MimeFieldBody {
 public:
  MimeMailboxList();
  MimeMailboxList(const MimeString& text, MimeMessageComponent* parent);
  ~MimeMailboxList() override;

  void Parse() override;
  // The members joined by ",\r\n  ", one per line; empty members are left out.
  void Assemble() override;
  MimeMailboxList* Clone() const override;

  size_t Count() const { return items_.Count(); }
  // MimeBoundsException outside 0..Count()-1.
  MimeMailbox& At(size_t index) const { return items_.At(index); }
  void Append(MimeMailbox* mailbox);  // takes ownership
  // Takes the member out; the caller owns it.
  std::unique_ptr<MimeMailbox> Remove(size_t index);

 private:
  MimeOwnedNodes<MimeMailbox> items_;
};

}  // namespace stz::mime
