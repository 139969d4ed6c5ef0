// MimeGroup: a named group of mailboxes, "name: a@b, c@d;". Owned by its
// address list; one thread at a time.
#pragma once

#include <memory>

#include "mime/address.h"
#include "mime/mailbox_list.h"

namespace stz::mime {

class MimeGroup : public MimeAddress {
 public:
  MimeGroup();
  MimeGroup(const MimeString& text, MimeMessageComponent* parent);
  ~MimeGroup() override;

  void Parse() override;
  // name ": " members ";"; empty without a name.
  void Assemble() override;
  MimeGroup* Clone() const override;

  const MimeString& GroupName() const { return name_; }
  void SetGroupName(const MimeString& name);
  MimeMailboxList& Members() const { return *members_; }

 private:
  MimeString name_;
  bool unclosed_ = false;  // read without its closing ';'
  std::unique_ptr<MimeMailboxList> members_;
};

}  // namespace stz::mime
