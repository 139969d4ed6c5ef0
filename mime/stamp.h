// MimeStamp: the body of a Received field, the clauses from, by, via, with,
// id and for, and the date after the last ';'. Owns its date; one thread at
// a time.
#pragma once

#include <memory>

#include "mime/date_time.h"
#include "mime/field_body.h"

namespace stz::mime {

class MimeStamp : public MimeFieldBody {
 public:
  enum Clause { kFrom, kBy, kVia, kWith, kId, kFor, kClauseCount };

  // Empty clauses and the current local time.
  MimeStamp();
  MimeStamp(const MimeString& text, MimeMessageComponent* parent);
  ~MimeStamp() override;

  // The keywords open their clauses only in the order above; a keyword out
  // of order is part of the value before it. Comments count as one word.
  void Parse() override;
  // The non-empty clauses, "; " and the date, folded.
  void Assemble() override;
  MimeStamp* Clone() const override;

  const MimeString& Value(Clause clause) const { return clauses_[clause]; }
  void SetValue(Clause clause, const MimeString& value);
  MimeDateTime& Date() const { return *date_; }

 private:
  MimeString clauses_[kClauseCount];
  std::unique_ptr<MimeDateTime> date_;
};

}  // namespace stz::mime
