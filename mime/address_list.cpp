#include "mime/address_list.h"

#include "mime/address_split.h"
#include "mime/exceptions.h"
#include "mime/group.h"
#include "mime/mailbox.h"

namespace stz::mime {

MimeAddressList::MimeAddressList() : MimeAddressList(MimeString(), nullptr) {}

MimeAddressList::MimeAddressList(const MimeString& text, MimeMessageComponent* parent)
    : MimeFieldBody(text, parent, kMimeAddressListClass, "MimeAddressList") {
  items_.reserve(10);
}

MimeAddressList::~MimeAddressList() { Clear(); }

void MimeAddressList::Clear() {
  while (!items_.empty()) items_.pop_back();
}

void MimeAddressList::Parse() {
  ClearModified();
  Clear();
  for (const AddressPiece& piece : SplitAddresses(text_, true)) {
    MimeAddress* a = piece.is_group ? static_cast<MimeAddress*>(new MimeGroup(piece.text, this))
                                    : new MimeMailbox(piece.text, this);
    items_.emplace_back(a);
    a->Parse();
  }
}

void MimeAddressList::Assemble() {
  if (!IsModified()) return;
  MimeString out;
  for (const auto& a : items_) {
    a->Assemble();
    if (a->AsString().IsEmpty()) continue;
    if (!out.IsEmpty()) out += ",\r\n ";
    out += a->AsString();
  }
  text_ = out;
  ClearModified();
}

MimeAddressList* MimeAddressList::Clone() const {
  auto* copy = new MimeAddressList(text_, nullptr);
  copy->CopyStateFrom(*this);
  for (const auto& a : items_) {
    MimeAddress* c = a->Clone();
    c->SetParent(copy);
    copy->items_.emplace_back(c);
  }
  return copy;
}

MimeAddress& MimeAddressList::At(size_t index) const {
  if (index >= items_.size()) throw MimeBoundsException();
  return *items_[index];
}

void MimeAddressList::Append(MimeAddress* address) {
  address->SetParent(this);
  items_.emplace_back(address);
  SetModified();
}

std::unique_ptr<MimeAddress> MimeAddressList::Remove(size_t index) {
  if (index >= items_.size()) throw MimeBoundsException();
  std::unique_ptr<MimeAddress> a = std::move(items_[index]);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  a->SetParent(nullptr);
  SetModified();
  return a;
}

}  // namespace stz::mime
