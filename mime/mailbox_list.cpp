#include "mime/mailbox_list.h"

#include "mime/address_split.h"
#include "mime/exceptions.h"

namespace stz::mime {

MimeMailboxList::MimeMailboxList() : MimeMailboxList(MimeString(), nullptr) {}

MimeMailboxList::MimeMailboxList(const MimeString& text, MimeMessageComponent* parent)
    : MimeFieldBody(text, parent, kMimeMailboxListClass, "MimeMailboxList") {
  items_.reserve(10);
}

MimeMailboxList::~MimeMailboxList() { Clear(); }

void MimeMailboxList::Clear() {
  while (!items_.empty()) items_.pop_back();
}

void MimeMailboxList::Parse() {
  ClearModified();
  Clear();
  for (const AddressPiece& piece : SplitAddresses(text_, false)) {
    auto* m = new MimeMailbox(piece.text, this);
    items_.emplace_back(m);
    m->Parse();
  }
}

void MimeMailboxList::Assemble() {
  if (!IsModified()) return;
  MimeString out;
  for (const auto& m : items_) {
    m->Assemble();
    if (m->AsString().IsEmpty()) continue;
    if (!out.IsEmpty()) out += ",\r\n  ";
    out += m->AsString();
  }
  text_ = out;
  ClearModified();
}

MimeMailboxList* MimeMailboxList::Clone() const {
  auto* copy = new MimeMailboxList(text_, nullptr);
  copy->CopyStateFrom(*this);
  for (const auto& m : items_) {
    MimeMailbox* c = m->Clone();
    c->SetParent(copy);
    copy->items_.emplace_back(c);
  }
  return copy;
}

MimeMailbox& MimeMailboxList::At(size_t index) const {
  if (index >= items_.size()) throw MimeBoundsException();
  return *items_[index];
}

void MimeMailboxList::Append(MimeMailbox* mailbox) {
  mailbox->SetParent(this);
  items_.emplace_back(mailbox);
  SetModified();
}

std::unique_ptr<MimeMailbox> MimeMailboxList::Remove(size_t index) {
  if (index >= items_.size()) throw MimeBoundsException();
  std::unique_ptr<MimeMailbox> m = std::move(items_[index]);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  m->SetParent(nullptr);
  SetModified();
  return m;
}

}  // namespace stz::mime
