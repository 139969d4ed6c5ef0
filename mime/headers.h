// MimeHeaders: the ordered header fields of an entity. Owns its fields;
// one thread at a time.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "mime/field.h"
#include "mime/message_component.h"

namespace stz::mime {

class MimeAddressList;
class MimeDateTime;
class MimeDispositionType;
class MimeMailboxList;
class MimeMechanism;
class MimeMediaType;
class MimeMsgId;
class MimeStamp;
class MimeText;

class MimeHeaders : public MimeMessageComponent {
 public:
  MimeHeaders();
  MimeHeaders(const MimeString& text, MimeMessageComponent* parent);
  ~MimeHeaders() override;

  // Cuts the text into fields (a field ends after an LF that is not
  // followed by a space or tab) and parses each.
  void Parse() override;
  // The concatenation of the fields' texts.
  void Assemble() override;
  MimeHeaders* Clone() const override;

  int FieldCount() const { return static_cast<int>(fields_.size()); }
  // MimeBoundsException outside [0, FieldCount()).
  MimeField& FieldAt(int index) const;
  // Hands the field to the caller; the fields after it move up.
  std::unique_ptr<MimeField> RemoveFieldAt(int index);
  void AppendField(std::unique_ptr<MimeField> field);
  // index may be FieldCount() (append); MimeBoundsException beyond.
  void InsertFieldAt(int index, std::unique_ptr<MimeField> field);
  void DeleteAllFields();

  // The first field whose name equals `name` ignoring ASCII case, or null.
  MimeField* FindField(std::string_view name) const;

  bool HasDate() const { return FindField("date") != nullptr; }
  bool HasFrom() const { return FindField("from") != nullptr; }
  bool HasMessageId() const { return FindField("message-id") != nullptr; }
  bool HasReceived() const { return FindField("received") != nullptr; }
  bool HasSubject() const { return FindField("subject") != nullptr; }
  bool HasContentDescription() const { return FindField("content-description") != nullptr; }
  bool HasContentTransferEncoding() const { return FindField("content-transfer-encoding") != nullptr; }
  bool HasContentType() const { return FindField("content-type") != nullptr; }
  bool HasContentDisposition() const { return FindField("content-disposition") != nullptr; }

  // Field bodies by name; a missing field is appended (with exactly this
  // name and an empty body) and marks the headers modified.
  MimeAddressList& Bcc();
  MimeAddressList& Cc();
  MimeDateTime& Date();
  MimeMailboxList& From();
  MimeMsgId& MessageId();
  MimeStamp& Received();
  MimeText& Subject();
  MimeAddressList& To();
  MimeText& ContentDescription();
  MimeMechanism& ContentTransferEncoding();
  MimeMediaType& ContentType();
  MimeText& MimeVersion();
  MimeDispositionType& ContentDisposition();

  // The same for any name: the field body, created as above when missing.
  MimeFieldBody& FieldBodyFor(std::string_view name);

 private:
  // The field named `name` (appended when missing) with a field body.
  MimeField& FieldWithBody(std::string_view name);
  // Its field body as `Body`; a field body of another class is replaced
  // by one of this class made from the field's body text.
  template <typename Body>
  Body& TypedBody(std::string_view name, int32_t class_id);

  std::vector<std::unique_ptr<MimeField>> fields_;
};

}  // namespace stz::mime
