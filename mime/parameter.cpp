#include "mime/parameter.h"

#include "mime/char_classes.h"
#include "mime/hex_digits.h"
#include "mime/tokenizer.h"

namespace stz::mime {
namespace {

constexpr size_t npos = MimeString::npos;

// A quoted value folded over several lines, with its line ends taken out
// (the blank after each stays, as unfolding a header field leaves it).
MimeString Unfolded(const MimeString& value) {
  if (value.FindFirstOf("\r\n", 0) == npos) return value;
  MimeString out;
  out.Reserve(value.Length());
  for (size_t i = 0; i < value.Length(); ++i)
    if (value[i] != '\r' && value[i] != '\n') out += value[i];
  return out;
}

// Reads a parameter value at the tokenizer's position: a quoted string
// (unescaped), or the raw bytes up to ';', white space or the end, so that
// unquoted values holding '=' or '/' survive whole. Returns false at the end.
bool ReadValue(const MimeString& text, MimeTspecialTokenizer* tok, MimeString* value) {
  int32_t kind = tok->Next();
  if (kind == kTokenNull) return false;
  if (kind == kTokenQuotedString) {
    *value = Unfolded(UnescapeQuoted(tok->Token()));
    return true;
  }
  if (kind == kTokenError) {  // an unterminated quote: take the rest
    *value = StripDelimiters(tok->Token());
    return true;
  }
  if (tok->IsSpecial(';')) {
    tok->SetPosition(tok->TokenStart());
    *value = MimeString();
    return true;
  }
  size_t start = tok->TokenStart();
  size_t end = start;
  while (end < text.Length() && text[end] != ';' && !IsWhiteChar(text[end]) && !IsControlChar(text[end]))
    ++end;
  *value = text.SubString(start, end - start);
  tok->SetPosition(end);
  return true;
}

// The percent text of an extended value in the form the Q decoder reads:
// bytes it would change are escaped, then every '%' becomes '=' (its hex
// digits in upper case, the only case that decoder takes).
MimeString PercentToQ(const MimeString& text) {
  MimeString out;
  out.Reserve(text.Length());
  for (size_t i = 0; i < text.Length(); ++i) {
    char c = text[i];
    if (c == '%') {
      out += '=';
      const uint8_t hi = kHexValueAnyCase[static_cast<uint8_t>(text[i + 1])];
      const uint8_t lo = kHexValueAnyCase[static_cast<uint8_t>(text[i + 2])];
      if (hi != 0xFF && lo != 0xFF) {
        out += kHexUpper[hi];
        out += kHexUpper[lo];
        i += 2;
      }
    } else if (c == '_') out += "=5F";
    else if (c == '?') out += "=3F";
    else if (c == '=') out += "=3D";
    else out += c;
  }
  return out;
}

}  // namespace

MimeParameter::MimeParameter() : MimeParameter(MimeString(), nullptr) {}

MimeParameter::MimeParameter(const MimeString& text, MimeMessageComponent* parent)
    : MimeMessageComponent(text, parent, kMimeParameterClass, "MimeParameter") {}

MimeParameter::~MimeParameter() = default;

void MimeParameter::Parse() {
  ClearModified();
  attribute_ = MimeString();
  value_ = MimeString();
  MimeTspecialTokenizer tok(text_);
  int32_t kind = tok.Next();
  while (kind == kTokenComment) kind = tok.Next();
  if (kind != kTokenToken) return;
  attribute_ = tok.Token();
  kind = tok.Next();
  while (kind == kTokenComment) kind = tok.Next();
  if (!tok.IsSpecial('=')) return;
  MimeString value;
  if (!ReadValue(text_, &tok, &value)) return;

  size_t n = attribute_.Length();
  if (n > 0 && attribute_[n - 1] == '*') {
    size_t apos = value.RFind('\'');
    if (apos != npos) {
      MimeString head("=?");
      head += PercentToQ(value.SubString(0, apos + 1));
      head += "?Q?";
      head += PercentToQ(value.SubString(apos + 1));
      value = head;
    } else {
      value = PercentToQ(value);
    }
  } else if (attribute_.EqualsNoCase("boundary") && value.Length() > 2 && value[0] == '\'' &&
             value[value.Length() - 1] == '\'') {
    value = value.SubString(1, value.Length() - 2);
  }
  value_ = value;
}

void MimeParameter::Assemble() {
  if (!IsModified()) return;
  MimeString out = attribute_;
  out += "=";
  out += write_without_quotes_ ? value_ : QuoteText(value_);
  text_ = out;
  ClearModified();
  // An extended value set in memory is read back as a parsed one would be
  // (an encoded word), so that a built tree names its files as the received
  // message will.
  const size_t n = attribute_.Length();
  if (n > 0 && attribute_[n - 1] == '*') Parse();
}

MimeParameter* MimeParameter::Clone() const {
  auto* copy = new MimeParameter(text_, nullptr);
  copy->CopyStateFrom(*this);
  copy->attribute_ = attribute_;
  copy->value_ = value_;
  copy->write_without_quotes_ = write_without_quotes_;
  return copy;
}

void MimeParameter::SetAttribute(const MimeString& attribute) {
  attribute_ = attribute;
  SetModified();
}

void MimeParameter::SetValue(const MimeString& value) {
  value_ = value;
  SetModified();
}

void MimeParameter::SetWriteWithoutQuotes(bool on) {
  write_without_quotes_ = on ? 1 : 0;
  SetModified();
}

MimeParameter* MimeParameterList::Find(std::string_view attribute) const {
  for (const auto& p : items_)
    if (p->Attribute().EqualsNoCase(attribute)) return p.get();
  return nullptr;
}

void MimeParameterList::SetValue(std::string_view attribute, const char* spelling,
                                 const MimeString& value, MimeMessageComponent* owner) {
  if (MimeParameter* p = Find(attribute)) {
    p->SetValue(value);
    return;
  }
  auto* p = new MimeParameter();
  Append(p, owner);
  p->SetAttribute(spelling);
  p->SetValue(value);
}

MimeString MimeParameterList::JoinedValue(std::string_view name) const {
  MimeString result;
  bool pieces = false;
  for (const auto& p : items_) {
    const MimeString& a = p->Attribute();
    if (a.EqualsNoCase(name)) {
      result += p->Value();
      break;
    }
    if (a.Length() > name.size() && a.StartsWithNoCase(name) && a[name.size()] == '*') {
      result += p->Value();
      pieces = true;
    }
  }
  // Extended pieces build one encoded word; close it. Plain continuations
  // (name*0="a"; name*1="b") are just joined.
  if (pieces && result.Length() >= 2 && result[0] == '=' && result[1] == '?') result += "?=";
  return result;
}

void MimeParameterList::ParseFrom(const MimeString& text, size_t pos, MimeMessageComponent* owner) {
  MimeTspecialTokenizer tok(text);
  tok.SetPosition(pos);
  for (int32_t kind = tok.Next(); kind != kTokenNull; kind = tok.Next()) {
    if (!tok.IsSpecial(';')) continue;
    kind = tok.Next();
    while (kind == kTokenComment) kind = tok.Next();
    if (kind != kTokenToken) {
      if (tok.IsSpecial(';')) tok.SetPosition(tok.TokenStart());
      continue;
    }
    size_t start = tok.TokenStart();
    kind = tok.Next();
    while (kind == kTokenComment) kind = tok.Next();
    if (!tok.IsSpecial('=')) {
      if (tok.IsSpecial(';')) tok.SetPosition(tok.TokenStart());
      continue;
    }
    MimeString value;
    ReadValue(text, &tok, &value);
    Append(new MimeParameter(text.SubString(start, tok.Position() - start), owner), owner);
    items_.At(items_.Count() - 1).Parse();
  }
}

void MimeParameterList::AppendAssembled(MimeString* out) const {
  MimeString params = items_.AssembleJoined(";\r\n  ");
  if (params.IsEmpty()) return;
  *out += ";\r\n  ";
  *out += params;
}

}  // namespace stz::mime
