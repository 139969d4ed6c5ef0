// MimeMsgId: the body of Message-Id, Content-Id and Resent-Message-Id,
// "<local@domain>", and the making of new identifiers. One thread at a time.
#pragma once

#include "mime/field_body.h"

namespace stz::mime {

class MimeMsgId : public MimeFieldBody {
 public:
  MimeMsgId();
  MimeMsgId(const MimeString& text, MimeMessageComponent* parent);
  ~MimeMsgId() override;

  void Parse() override;
  // "<local@domain>"; empty when both parts are.
  void Assemble() override;
  MimeMsgId* Clone() const override;

  const MimeString& LocalPart() const { return local_part_; }
  void SetLocalPart(const MimeString& local_part);
  const MimeString& Domain() const { return domain_; }
  void SetDomain(const MimeString& domain);

  // "<" time (8 hex digits) "." serial (6 hex digits) "." thread (5 decimal
  // digits) "@" host ">", at most 78 characters before the '>'. The host is
  // the official name of the local host, else the computer name, else
  // "noname".
  void CreateDefault();

 private:
  MimeString local_part_;
  MimeString domain_;
};

}  // namespace stz::mime
