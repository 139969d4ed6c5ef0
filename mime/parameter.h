// MimeParameter: one attribute=value pair of a Content-Type or
// Content-Disposition field, and MimeParameterList, the ordered parameters
// that those field bodies own. Owned by their field body; one thread at a
// time.
#pragma once

#include "mime/message_component.h"
#include "mime/owned_nodes.h"

namespace stz::mime {

class MimeParameter : public MimeMessageComponent {
 public:
  MimeParameter();
  MimeParameter(const MimeString& text, MimeMessageComponent* parent);
  ~MimeParameter() override;

  // Reads attribute '=' value (a quoted string loses its quotes). A value of
  // an attribute ending in '*' (charset'language'percent-text) is rewritten
  // into the start of an encoded word, "=?charset'language'?Q?text", for the
  // name getters to complete; a boundary in apostrophes loses them.
  void Parse() override;
  // attribute="value", or attribute=value with WriteWithoutQuotes.
  void Assemble() override;
  MimeParameter* Clone() const override;

  const MimeString& Attribute() const { return attribute_; }
  void SetAttribute(const MimeString& attribute);
  const MimeString& Value() const { return value_; }
  void SetValue(const MimeString& value);
  bool WriteWithoutQuotes() const { return write_without_quotes_ != 0; }
  void SetWriteWithoutQuotes(bool on);

 private:
  MimeString attribute_;
  MimeString value_;
  uint8_t write_without_quotes_ = 0;
};

// The parameters of a field body, in order; owns them.
class MimeParameterList {
 public:
  size_t Count() const { return items_.Count(); }
  // MimeBoundsException outside 0..Count()-1.
  MimeParameter& At(size_t index) const { return items_.At(index); }
  // Takes ownership and makes `owner` the parameter's parent.
  void Append(MimeParameter* parameter, MimeMessageComponent* owner) { items_.Append(parameter, owner); }
  void Clear() { items_.Clear(); }
  void CopyFrom(const MimeParameterList& other, MimeMessageComponent* owner) {
    items_.CopyFrom(other.items_, owner);
  }

  // The first parameter whose attribute equals `attribute` ignoring case.
  MimeParameter* Find(std::string_view attribute) const;
  // Sets the value of the first such parameter, or appends a new one
  // written with `spelling` as its attribute.
  void SetValue(std::string_view attribute, const char* spelling, const MimeString& value,
                MimeMessageComponent* owner);
  // The value of `name`, or of its RFC 2231 pieces name*, name*0*, ...
  // joined (an encoded word then, closed with "?=").
  MimeString JoinedValue(std::string_view name) const;

  // Reads "; attribute=value" pairs from text[pos...] (parsing each).
  void ParseFrom(const MimeString& text, size_t pos, MimeMessageComponent* owner);
  // ";\r\n  " and each parameter's text, every parameter on its own line.
  void AppendAssembled(MimeString* out) const;

 private:
  MimeOwnedNodes<MimeParameter> items_;
};

}  // namespace stz::mime
