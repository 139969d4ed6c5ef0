// MimeMailbox: one mailbox, "Full Name <local@domain>" or "local@domain
// (Full Name)", with the full name decoded from its encoded words. Used as
// the body of Sender and Return-Path and inside lists and groups. One
// thread at a time.
#pragma once

#include "mime/address.h"

namespace stz::mime {

class MimeMailbox : public MimeAddress {
 public:
  MimeMailbox();
  MimeMailbox(const MimeString& text, MimeMessageComponent* parent);
  ~MimeMailbox() override;

  void Parse() override;
  // [full name ' '] '<' [route ':'] local '@' domain '>'; empty (and
  // invalid) without a local part or a domain. A full name that is not a
  // plain phrase is written as a quoted string.
  void Assemble() override;
  MimeMailbox* Clone() const override;

  // As written (may hold encoded words), and decoded with its charset.
  const MimeString& FullName() const { return full_name_; }
  void SetFullName(const MimeString& written);
  const MimeString& DecodedFullName() const { return decoded_name_; }
  const MimeString& Charset() const { return charset_; }
  // Stores the decoded name and writes it as a Q or B encoded word
  // (letter 'Q'/'q' or 'B'/'b'), or as it is for any other letter.
  void SetFullName(const MimeString& decoded, const MimeString& charset, char letter);

  const MimeString& Route() const { return route_; }
  void SetRoute(const MimeString& route);
  const MimeString& LocalPart() const { return local_part_; }
  void SetLocalPart(const MimeString& local_part);
  const MimeString& Domain() const { return domain_; }
  void SetDomain(const MimeString& domain);

 private:
  void DecodeFullName();
  void UpdateValid() { is_valid_ = !local_part_.IsEmpty() && !domain_.IsEmpty(); }

  MimeString full_name_;
  MimeString decoded_name_;
  MimeString charset_;
  MimeString route_;
  MimeString local_part_;
  MimeString domain_;
};

}  // namespace stz::mime
