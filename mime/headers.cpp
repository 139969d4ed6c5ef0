/*
 * Keeps an entity's header fields in order. Parse cuts the text into field texts and hands each to
 * NewField, and Assemble rebuilds the text from the fields, but only when the headers are marked
 * modified. The edit methods keep each field's parent pointed at these headers. Typed accessors
 * find a field by name, append it when it is missing, and make sure it carries a body of the
 * wanted class before returning it.
 */
#include "mime/headers.h"

#include <cstring>

#include "mime/address_list.h"
#include "mime/date_time.h"
#include "mime/disposition_type.h"
#include "mime/exceptions.h"
#include "mime/factory.h"
#include "mime/mailbox_list.h"
#include "mime/mechanism.h"
#include "mime/media_type.h"
#include "mime/msg_id.h"
#include "mime/stamp.h"
#include "mime/text.h"

namespace stz::mime {

MimeHeaders::MimeHeaders() : MimeHeaders(MimeString(), nullptr) {}

MimeHeaders::MimeHeaders(const MimeString& text, MimeMessageComponent* parent)
    : MimeMessageComponent(text, parent, kMimeHeadersClass, "MimeHeaders") {}

// Pops the fields one at a time, so they are destroyed from last to first.
MimeHeaders::~MimeHeaders() {
  while (!fields_.empty()) fields_.pop_back();
}

void MimeHeaders::Parse() {
  ClearModified();
  while (!fields_.empty()) fields_.pop_back();
  const char* d = text_.Data();
  const size_t n = text_.Length();
  size_t pos = 0;
  // Example: "A: 1\r\n 2\r\nB: 3" gives "A: 1\r\n 2\r\n", because the LF before the space
  // continues the field, and then "B: 3", which runs to the end since no LF closes it.
  while (pos < n) {
    // A field ends after an LF that no space or tab follows.
    size_t end = n;
    for (size_t from = pos; from < n;) {
      const void* lf = std::memchr(d + from, '\n', n - from);
      if (lf == nullptr) break;
      const size_t after = static_cast<const char*>(lf) - d + 1;
      // An LF that is the very last byte closes the field too.
      if (after >= n || (d[after] != ' ' && d[after] != '\t')) {
        end = after;
        break;
      }
      from = after;
    }
    std::unique_ptr<MimeField> field = NewField(text_.SubString(pos, end - pos), this);
    field->Parse();
    if (fields_.empty()) fields_.reserve(30);
    fields_.push_back(std::move(field));
    pos = end;
  }
}

void MimeHeaders::Assemble() {
  if (!IsModified()) return;
  // The lengths are summed first so that the new text is reserved once before the appends.
  size_t total = 0;
  for (const auto& field : fields_) {
    field->Assemble();
    total += field->AsString().Length();
  }
  MimeString text;
  text.Reserve(total);
  for (const auto& field : fields_) text.Append(field->AsString());
  text_ = text;
  ClearModified();
}

MimeHeaders* MimeHeaders::Clone() const {
  auto* copy = new MimeHeaders();
  copy->CopyStateFrom(*this);
  copy->fields_.reserve(fields_.size());
  for (const auto& field : fields_) {
    std::unique_ptr<MimeField> clone(field->Clone());
    // Each cloned field is re-parented to the copy, so it does not point back at the original
    // headers.
    clone->SetParent(copy);
    copy->fields_.push_back(std::move(clone));
  }
  return copy;
}

MimeField& MimeHeaders::FieldAt(int index) const {
  if (index < 0 || index >= FieldCount()) throw MimeBoundsException();
  return *fields_[index];
}

std::unique_ptr<MimeField> MimeHeaders::RemoveFieldAt(int index) {
  if (index < 0 || index >= FieldCount()) throw MimeBoundsException();
  std::unique_ptr<MimeField> field = std::move(fields_[index]);
  fields_.erase(fields_.begin() + index);
  // The removed field is detached so that it no longer refers to these headers.
  field->SetParent(nullptr);
  SetModified();
  return field;
}

void MimeHeaders::AppendField(std::unique_ptr<MimeField> field) {
  InsertFieldAt(FieldCount(), std::move(field));
}

void MimeHeaders::InsertFieldAt(int index, std::unique_ptr<MimeField> field) {
  if (index < 0 || index > FieldCount()) throw MimeBoundsException();
  // The bounds check runs first, so a bad index throws even for a null field. A null field at a
  // valid index is ignored and does not mark the headers modified.
  if (field == nullptr) return;
  field->SetParent(this);
  if (fields_.capacity() == 0) fields_.reserve(30);
  fields_.insert(fields_.begin() + index, std::move(field));
  SetModified();
}

void MimeHeaders::DeleteAllFields() {
  while (!fields_.empty()) fields_.pop_back();
  SetModified();
}

MimeField* MimeHeaders::FindField(std::string_view name) const {
  for (const auto& field : fields_) {
    // This is a linear scan, so with repeated fields such as Received only the first one is found.
    if (field->FieldName().EqualsNoCase(name)) return field.get();
  }
  return nullptr;
}

MimeField& MimeHeaders::FieldWithBody(std::string_view name) {
  MimeField* field = FindField(name);
  if (field == nullptr) {
    // A new field gets the name exactly as passed, for example "Message-Id", and an empty body
    // text.
    auto fresh = std::make_unique<MimeField>(MimeString(), this);
    fresh->SetFieldName(MimeString(name));
    field = fresh.get();
    AppendField(std::move(fresh));
  }
  if (field->FieldBody() == nullptr) {
    // CreateFieldBody builds a body from the field name and its body text, and the body is parsed
    // before it is attached.
    std::unique_ptr<MimeFieldBody> body = CreateFieldBody(field->FieldName(), field->FieldBodyText(), field);
    body->Parse();
    field->SetFieldBody(std::move(body));
  }
  return *field;
}

MimeFieldBody& MimeHeaders::FieldBodyFor(std::string_view name) { return *FieldWithBody(name).FieldBody(); }

template <typename Body>
Body& MimeHeaders::TypedBody(std::string_view name, int32_t class_id) {
  MimeField& field = FieldWithBody(name);
  // A body of another class is discarded and replaced by a Body parsed from the same body text, so
  // the class id then matches and the cast below holds.
  if (field.FieldBody()->ClassId() != class_id) {
    auto body = std::make_unique<Body>(field.FieldBodyText(), &field);
    body->Parse();
    field.SetFieldBody(std::move(body));
  }
  return static_cast<Body&>(*field.FieldBody());
}

MimeAddressList& MimeHeaders::Bcc() { return TypedBody<MimeAddressList>("Bcc", kMimeAddressListClass); }
MimeAddressList& MimeHeaders::Cc() { return TypedBody<MimeAddressList>("Cc", kMimeAddressListClass); }
MimeDateTime& MimeHeaders::Date() { return TypedBody<MimeDateTime>("Date", kMimeDateTimeClass); }
MimeMailboxList& MimeHeaders::From() { return TypedBody<MimeMailboxList>("From", kMimeMailboxListClass); }
MimeMsgId& MimeHeaders::MessageId() { return TypedBody<MimeMsgId>("Message-Id", kMimeMsgIdClass); }
// Only the first Received field is reached.
MimeStamp& MimeHeaders::Received() { return TypedBody<MimeStamp>("Received", kMimeStampClass); }
MimeText& MimeHeaders::Subject() { return TypedBody<MimeText>("Subject", kMimeTextClass); }
MimeAddressList& MimeHeaders::To() { return TypedBody<MimeAddressList>("To", kMimeAddressListClass); }
MimeText& MimeHeaders::ContentDescription() {
  return TypedBody<MimeText>("Content-Description", kMimeTextClass);
}
MimeText& MimeHeaders::MimeVersion() { return TypedBody<MimeText>("MIME-Version", kMimeTextClass); }
MimeMechanism& MimeHeaders::ContentTransferEncoding() {
  return TypedBody<MimeMechanism>("Content-Transfer-Encoding", kMimeMechanismClass);
}
MimeMediaType& MimeHeaders::ContentType() { return TypedBody<MimeMediaType>("Content-Type", kMimeMediaTypeClass); }
MimeDispositionType& MimeHeaders::ContentDisposition() {
  return TypedBody<MimeDispositionType>("Content-Disposition", kMimeDispositionTypeClass);
}

}  // namespace stz::mime
