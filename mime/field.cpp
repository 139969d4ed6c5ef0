/*
 * Turns one header line into a name and a trimmed body text and makes a typed field body for that
 * name through CreateFieldBody's table. Parse and SetFieldBodyText each replace the field body
 * with a fresh, parsed one. Assemble, when the field is modified, writes the field body back into
 * the body text, strips bare line breaks and rebuilds "name: body" plus CRLF. The setters only
 * mark the field modified; the text changes at the next Assemble.
 */
#include "mime/field.h"

#include <string_view>

#include "mime/address_list.h"
#include "mime/date_time.h"
#include "mime/disposition_type.h"
#include "mime/folding.h"
#include "mime/mailbox.h"
#include "mime/mailbox_list.h"
#include "mime/mechanism.h"
#include "mime/media_type.h"
#include "mime/msg_id.h"
#include "mime/stamp.h"
#include "mime/text.h"

namespace stz::mime {

namespace {
constexpr std::string_view kTrailingBlanks = " \t\r\n";

// Moves `end` back over trailing spaces, tabs, CRs and LFs, never below `begin`.
size_t TrimmedEnd(const MimeString& text, size_t begin, size_t end) {
  while (end > begin && kTrailingBlanks.find(text[end - 1]) != std::string_view::npos) --end;
  return end;
}
}  // namespace

MimeField::MimeField() : MimeField(MimeString(), nullptr) {}

MimeField::MimeField(const MimeString& text, MimeMessageComponent* parent)
    : MimeMessageComponent(text, parent, kMimeFieldClass, "MimeField") {}

MimeField::~MimeField() = default;

void MimeField::Parse() {
  ClearModified();
  const size_t n = text_.Length();
  const size_t colon = text_.Find(':');
  // With no colon, the whole trimmed text becomes the name and the body is empty; "X-Flag \r\n"
  // gives the name "X-Flag".
  if (colon == MimeString::npos) {
    name_ = text_.SubString(0, TrimmedEnd(text_, 0, n));
    body_text_ = MimeString();
  } else {
    // Example: "Subject :  Hi there \r\n" has its colon at 8, giving the name "Subject"; the
    // leading blanks are skipped to index 11, giving the body "Hi there".
    name_ = text_.SubString(0, TrimmedEnd(text_, 0, colon));
    size_t begin = colon + 1;
    while (begin < n && (text_[begin] == ' ' || text_[begin] == '\t')) ++begin;
    body_text_ = text_.SubString(begin, TrimmedEnd(text_, begin, n) - begin);
  }
  // Any previous field body is replaced, and the class is chosen by the name just parsed.
  field_body_ = CreateFieldBody(name_, body_text_, this);
  field_body_->Parse();
}

void MimeField::Assemble() {
  if (!IsModified()) return;
  if (field_body_ != nullptr) {
    // When there is a field body, its assembled text replaces body_text_, so edits made through it
    // win over the stored text.
    field_body_->Assemble();
    body_text_ = field_body_->AsString();
  }
  // Whatever a field body was given, its line ends stay folds.
  body_text_ = WithoutBareLineBreaks(body_text_);
  MimeString text;
  // The 4 extra bytes are ": " and CRLF.
  text.Reserve(name_.Length() + body_text_.Length() + 4);
  text.Append(name_).Append(": ", 2).Append(body_text_).Append("\r\n", 2);
  text_ = text;
  ClearModified();
}

MimeField* MimeField::Clone() const {
  auto* copy = new MimeField();
  copy->CopyStateFrom(*this);
  copy->name_ = name_;
  copy->body_text_ = body_text_;
  if (field_body_ != nullptr) {
    // The field body is deep-copied and reparented to the copy.
    copy->field_body_.reset(field_body_->Clone());
    copy->field_body_->SetParent(copy);
  }
  return copy;
}

void MimeField::SetFieldName(const MimeString& name) {
  name_ = name;
  SetModified();
}

void MimeField::SetFieldBodyText(const MimeString& text) {
  body_text_ = text;
  // The class comes from the name at this moment; a later SetFieldName does not rebuild the field
  // body.
  field_body_ = CreateFieldBody(name_, body_text_, this);
  field_body_->Parse();
  SetModified();
}

void MimeField::SetFieldBody(std::unique_ptr<MimeFieldBody> body) {
  // A null body is allowed; Assemble then keeps body_text_ as it stands.
  if (body != nullptr) body->SetParent(this);
  field_body_ = std::move(body);
  SetModified();
}

}  // namespace stz::mime

namespace stz::mime {

namespace {

enum class BodyClass {
  kText,
  kAddressList,
  kMailboxList,
  kMailbox,
  kDateTime,
  kMsgId,
  kMediaType,
  kMechanism,
  kDisposition,
  kStamp,
};

// Linear scan that ignores case and returns the first matching entry.
BodyClass BodyClassFor(const MimeString& name) {
  struct Entry {
    const char* name;
    BodyClass body_class;
  };
  static constexpr Entry kTable[] = {
      {"bcc", BodyClass::kAddressList},
      {"cc", BodyClass::kAddressList},
      {"to", BodyClass::kAddressList},
      {"reply-to", BodyClass::kAddressList},
      {"resent-bcc", BodyClass::kAddressList},
      {"resent-cc", BodyClass::kAddressList},
      {"resent-reply-to", BodyClass::kAddressList},
      {"from", BodyClass::kMailboxList},
      {"resent-from", BodyClass::kMailboxList},
      {"sender", BodyClass::kMailbox},
      {"resent-sender", BodyClass::kMailbox},
      {"return-path", BodyClass::kMailbox},
      {"date", BodyClass::kDateTime},
      {"resent-date", BodyClass::kDateTime},
      {"message-id", BodyClass::kMsgId},
      {"content-id", BodyClass::kMsgId},
      {"resent-message-id", BodyClass::kMsgId},
      {"content-type", BodyClass::kMediaType},
      {"content-transfer-encoding", BodyClass::kMechanism},
      {"content-disposition", BodyClass::kDisposition},
      {"received", BodyClass::kStamp},
  };
  for (const Entry& entry : kTable) {
    if (name.EqualsNoCase(entry.name)) return entry.body_class;
  }
  // Any other name, the empty name included, gets plain text.
  return BodyClass::kText;
}

}  // namespace

std::unique_ptr<MimeFieldBody> CreateFieldBody(const MimeString& name, const MimeString& text,
                                               MimeMessageComponent* parent) {
  switch (BodyClassFor(name)) {
    case BodyClass::kAddressList:
      return std::make_unique<MimeAddressList>(text, parent);
    case BodyClass::kMailboxList:
      return std::make_unique<MimeMailboxList>(text, parent);
    case BodyClass::kMailbox:
      return std::make_unique<MimeMailbox>(text, parent);
    case BodyClass::kDateTime:
      return std::make_unique<MimeDateTime>(text, parent);
    case BodyClass::kMsgId:
      return std::make_unique<MimeMsgId>(text, parent);
    case BodyClass::kStamp:
      return std::make_unique<MimeStamp>(text, parent);
    case BodyClass::kMediaType:
      return std::make_unique<MimeMediaType>(text, parent);
    case BodyClass::kMechanism:
      return std::make_unique<MimeMechanism>(text, parent);
    case BodyClass::kDisposition:
      return std::make_unique<MimeDispositionType>(text, parent);
    case BodyClass::kText:
      break;
  }
  // kText leaves the switch and ends here with MimeText.
  return std::make_unique<MimeText>(text, parent);
}

}  // namespace stz::mime
