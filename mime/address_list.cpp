/*
 * Keeps the header text and an owned list of parsed addresses in step. Parse rebuilds the list
 * from the text and drops any unassembled edits. Append and Remove change the list and mark it
 * modified, and Assemble then rewrites the text from the members.
 */
#include "mime/address_list.h"

#include "mime/address_split.h"
#include "mime/group.h"
#include "mime/mailbox.h"

namespace stz::mime {

MimeAddressList::MimeAddressList() : MimeAddressList(MimeString(), nullptr) {}

MimeAddressList::MimeAddressList(const MimeString& text, MimeMessageComponent* parent)
    : MimeFieldBody(text, parent, kMimeAddressListClass, "MimeAddressList") {}

MimeAddressList::~MimeAddressList() = default;

void MimeAddressList::Parse() {
  ClearModified();
  items_.Clear();
  // Groups are recognised, so each piece becomes a MimeGroup or a MimeMailbox. It is parented to
  // this list and parsed at once.
  for (const AddressPiece& piece : SplitAddresses(text_, true)) {
    MimeAddress* address = piece.is_group ? static_cast<MimeAddress*>(new MimeGroup(piece.text, this))
                                          : new MimeMailbox(piece.text, this);
    items_.Append(address, this)->Parse();
  }
}

void MimeAddressList::Assemble() {
  if (!IsModified()) return;
  text_ = items_.AssembleJoined(",\r\n ");
  ClearModified();
}

MimeAddressList* MimeAddressList::Clone() const {
  auto* copy = new MimeAddressList(text_, nullptr);
  copy->CopyStateFrom(*this);
  // The copied addresses are reparented to the copy, not to this list.
  copy->items_.CopyFrom(items_, copy);
  return copy;
}

void MimeAddressList::Append(MimeAddress* address) {
  items_.Append(address, this);
  SetModified();
}

std::unique_ptr<MimeAddress> MimeAddressList::Remove(size_t index) {
  std::unique_ptr<MimeAddress> address = items_.Remove(index);
  SetModified();
  return address;
}

}  // namespace stz::mime
