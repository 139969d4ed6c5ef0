// MimeAddressList: the body of To, Cc, Bcc, Reply-To and their Resent-
// forms: mailboxes and groups separated by commas. Owns its addresses; one
// thread at a time.
#pragma once

#include <memory>
#include <vector>

#include "mime/address.h"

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

  size_t Count() const { return items_.size(); }
  // A MimeMailbox or a MimeGroup (see IsGroup). MimeBoundsException
  // outside 0..Count()-1.
  MimeAddress& At(size_t index) const;
  void Append(MimeAddress* address);  // takes ownership
  std::unique_ptr<MimeAddress> Remove(size_t index);

 private:
  void Clear();

  std::vector<std::unique_ptr<MimeAddress>> items_;
};

}  // namespace stz::mime
