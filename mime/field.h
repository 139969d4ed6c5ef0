// MimeField: one header field: its name, its body text and the structured
// field body made for that name. Owns the field body; one thread at a time.
#pragma once

#include <memory>
#include <string_view>

#include "mime/field_body.h"
#include "mime/message_component.h"

namespace stz::mime {

class MimeField : public MimeMessageComponent {
 public:
  MimeField();
  MimeField(const MimeString& text, MimeMessageComponent* parent);
  ~MimeField() override;

  // Name before the first colon, body after it, both trimmed; the field
  // body object is created for the name and parsed.
  void Parse() override;
  // Text = name + ": " + the assembled field body + CRLF.
  void Assemble() override;
  MimeField* Clone() const override;

  const MimeString& FieldName() const { return name_; }
  void SetFieldName(const MimeString& name);
  const MimeString& FieldBodyText() const { return body_text_; }
  // Replaces the body text and makes a new field body from it.
  void SetFieldBodyText(const MimeString& text);
  MimeFieldBody* FieldBody() const { return field_body_.get(); }
  // Takes ownership; the previous field body is deleted.
  void SetFieldBody(std::unique_ptr<MimeFieldBody> body);

 private:
  MimeString name_;
  MimeString body_text_;
  std::unique_ptr<MimeFieldBody> field_body_;
};

// A new, unparsed field body of the class that serves `name` (compared
// ignoring ASCII case): address lists, mailboxes, dates, message ids, media
// types, transfer encodings, dispositions, Received stamps; MimeText for
// any other name.
std::unique_ptr<MimeFieldBody> CreateFieldBody(const MimeString& name, const MimeString& text,
                                               MimeMessageComponent* parent);

}  // namespace stz::mime
