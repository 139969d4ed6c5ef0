/*
 * Holds comma-separated mailboxes. Parse splits the text with SplitAddresses and parses each piece
 * as a mailbox whose parent is this list. Append and Remove mark the list modified, and Assemble
 * then rebuilds the text from the members.
 */
#include "mime/mailbox_list.h"

#include "mime/address_split.h"

namespace stz::mime {

MimeMailboxList::MimeMailboxList() : MimeMailboxList(MimeString(), nullptr) {}

MimeMailboxList::MimeMailboxList(const MimeString& text, MimeMessageComponent* parent)
    : MimeFieldBody(text, parent, kMimeMailboxListClass, "MimeMailboxList") {}

MimeMailboxList::~MimeMailboxList() = default;

void MimeMailboxList::Parse() {
  ClearModified();
  items_.Clear();
  for (const AddressPiece& piece : SplitAddresses(text_, false))
    items_.Append(new MimeMailbox(piece.text, this), this)->Parse();
}

void MimeMailboxList::Assemble() {
  if (!IsModified()) return;
  // The comma, CRLF and two spaces fold the header, so each member after the first starts a
  // continuation line.
  text_ = items_.AssembleJoined(",\r\n  ");
  ClearModified();
}

MimeMailboxList* MimeMailboxList::Clone() const {
  auto* copy = new MimeMailboxList(text_, nullptr);
  copy->CopyStateFrom(*this);
  // The members are copied with the copy passed as their parent.
  copy->items_.CopyFrom(items_, copy);
  return copy;
}

void MimeMailboxList::Append(MimeMailbox* mailbox) {
  items_.Append(mailbox, this);
  SetModified();
}

std::unique_ptr<MimeMailbox> MimeMailboxList::Remove(size_t index) {
  std::unique_ptr<MimeMailbox> mailbox = items_.Remove(index);
  SetModified();
  return mailbox;
}

}  // namespace stz::mime
