// MimeAddressList: the body of To, Cc, Bcc, Reply-To and their Resent-
// forms: mailboxes and groups separated by commas. Owns its addresses; one
// thread at a time.
#pragma once

#include <memory>

#include "mime/address.h"
#include "mime/owned_nodes.h"

namespace stz::mime {

class MimeAddressList : public MimeFieldBody {
 public:
  MimeAddressList();
  MimeAddressList(const MimeString& text, MimeMessageComponent* parent);
  ~MimeAddressList() override;

  void Parse() override;
  // The members joined by ",\r\n ", one per line; empty members are left out.
  void Assemble() override;
  MimeAddressList* Clone() const override;

  size_t Count() const { return items_.Count(); }
  // A MimeMailbox or a MimeGroup (see IsGroup). MimeBoundsException
  // outside 0..Count()-1.
  MimeAddress& At(size_t index) const { return items_.At(index); }
  void Append(MimeAddress* address);  // takes ownership
  std::unique_ptr<MimeAddress> Remove(size_t index);

 private:
  MimeOwnedNodes<MimeAddress> items_;
};

}  // namespace stz::mime
