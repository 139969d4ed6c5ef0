// GwMessage -> MIME message: header fields in a fixed order, then a
// single text part or a multipart body with the attachments and the
// embedded messages.
#include "message/charset.h"
#include "message/gw_message.h"
#include "message/mime_fields.h"
#include "platform/os/no_case.h"
#include "mime/body.h"
#include "mime/body_part.h"
#include "mime/codec_strings.h"
#include "mime/disposition_type.h"
#include "mime/headers.h"
#include "mime/mechanism.h"
#include "mime/media_type.h"
#include "mime/message.h"
#include "mime/parameter.h"
#include "platform/os/codepage.h"
#include "platform/qncom/dlog.h"
#include "zudovi/trace_scope.h"

namespace stz::message {

using mime::MimeEntity;
using mime::MimeString;

namespace {

bool AllPrintableAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c < 32 || c > 126) return false;
  return true;
}

// The ISO-8859 sets that quoted-printable serves well.
bool IsQpLatin(std::string_view charset, bool ignore_case) {
  for (const char* name : {"ISO-8859-1", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4", "ISO-8859-9"}) {
    if (ignore_case ? EqualsNoCase(charset, name) : charset == name) return true;
  }
  return false;
}

void AddParameter(mime::MimeMediaType& type, const char* attribute, const std::string& value, bool quoted = true) {
  auto* p = new mime::MimeParameter;
  p->SetAttribute(attribute);
  p->SetValue(MimeString(value));
  p->SetWriteWithoutQuotes(!quoted);
  type.AppendParameter(p);
}

// A file name travels as it is when it is plain ASCII; otherwise as an
// RFC 2231 value in its character set (windows-1251, the connectors' set,
// when it has none), so that no raw 8-bit byte stands in a header.
bool NeedsExtendedValue(const std::string& name) {
  for (unsigned char c : name)
    if (c < 32 || c > 126 || c == '"' || c == '\\') return true;
  return false;
}

std::string ExtendedValue(const std::string& name, const std::string& charset) {
  static const char kHex[] = "0123456789ABCDEF";
  // A label read from outside is written only when it is a plain name.
  std::string out = charset;
  if (IsUsAsciiCharset(charset)) {
    out = "windows-1251";
  } else if (!platform::IsPlainCharsetName(charset)) {
    out = "unknown-8bit";
  }
  out += "''";
  for (unsigned char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The end of a piece cut at pos: moved on past continuation bytes when the
// text is UTF-8, so that no character is cut in two.
size_t CharacterEnd(std::string_view text, size_t pos, bool utf8) {
  if (pos >= text.size()) return text.size();
  while (utf8 && pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

// One text/plain or text/html part (or the message itself).
void FillTextEntity(MimeEntity& entity, int32_t subtype, const std::string& text, const std::string& charset) {
  mime::MimeHeaders& headers = entity.Headers();
  const char encoding = ChooseTextEncoding(GwText{text, charset});
  // The encoders only read the text while they run: a borrowed view will do.
  const MimeString plain = MimeString::Borrow(text.data(), text.size());
  MimeString body;
  if (encoding == 'B') {
    headers.ContentTransferEncoding().SetEncoding(mime::kMimeEncodingBase64);
    mime::EncodeBase64(plain, &body);
  } else if (encoding == 'Q') {
    headers.ContentTransferEncoding().SetEncoding(mime::kMimeEncodingQuotedPrintable);
    mime::EncodeQuotedPrintable(plain, &body);
  } else {
    body = MimeString(text);
  }
  mime::MimeMediaType& type = headers.ContentType();
  type.SetType(mime::kMimeTypeText);
  type.SetSubtype(subtype);
  AddParameter(type, "charset", charset);
  entity.Body().FromString(body);
  entity.Body().Parse();
}

std::unique_ptr<mime::MimeBodyPart> NewPart() { return std::make_unique<mime::MimeBodyPart>(); }

void AppendTextPart(mime::MimeMessage& msg, int32_t subtype, const std::string& text, const std::string& charset) {
  auto part = NewPart();
  FillTextEntity(*part, subtype, text, charset);
  msg.Body().AppendBodyPart(std::move(part));
}

void AppendAttachmentPart(mime::MimeMessage& msg, const GwAttachment& att, uint32_t binary) {
  auto part = NewPart();
  mime::MimeHeaders& headers = part->Headers();
  headers.ContentTransferEncoding().SetEncoding(binary ? mime::kMimeEncodingBinary : mime::kMimeEncodingBase64);
  mime::MimeMediaType& type = headers.ContentType();
  type.SetTypeText(MimeString(att.type));
  type.SetSubtypeText(MimeString(att.subtype));
  mime::MimeDispositionType& disposition = headers.ContentDisposition();
  disposition.SetDisposition(mime::kMimeDispositionAttachment);
  if (NeedsExtendedValue(att.file_name)) {
    const std::string value = ExtendedValue(att.file_name, att.file_name_charset);
    AddParameter(type, "name*", value, false);
    auto* p = new mime::MimeParameter;
    p->SetAttribute("filename*");
    p->SetValue(MimeString(value));
    p->SetWriteWithoutQuotes(true);
    disposition.AppendParameter(p);
  } else {
    type.SetName(MimeString(att.file_name));
    disposition.SetFileName(MimeString(att.file_name));
  }
  if (binary) {
    part->Body().FromString(att.content);
    part->Body().Parse();
  } else {
    part->Body().FromBase64Of(att.content);  // shares the bytes; encoded at assembly
  }
  msg.Body().AppendBodyPart(std::move(part));
}

void AppendEmbeddedPart(mime::MimeMessage& msg, const GwMessage& inner) {
  auto part = NewPart();
  mime::MimeHeaders& headers = part->Headers();
  headers.ContentTransferEncoding().SetEncoding(mime::kMimeEncoding7bit);
  mime::MimeMediaType& type = headers.ContentType();
  type.SetType(mime::kMimeTypeMessage);
  type.SetSubtype(mime::kMimeSubtypeRfc822);
  headers.ContentDisposition().SetDisposition(mime::kMimeDispositionAttachment);
  auto nested = std::make_unique<mime::MimeMessage>();
  inner.SerializeTo(*nested, false, 0);
  part->Body().SetMessage(std::move(nested));
  msg.Body().AppendBodyPart(std::move(part));
}

void SetMultipart(mime::MimeMessage& msg, int32_t subtype) {
  mime::MimeMediaType& type = msg.Headers().ContentType();
  type.SetType(mime::kMimeTypeMultipart);
  type.SetSubtype(subtype);
  type.CreateBoundary(0);
}

}  // namespace

char ChooseTextEncoding(const GwText& t) {
  if (EqualsNoCase(t.charset, "US-ASCII")) return 0;
  if (!StartsWithNoCase(t.charset, "ISO-8859")) return 'B';
  if (AllPrintableAscii(t.text)) return 0;
  return IsQpLatin(t.charset, true) ? 'Q' : 'B';
}

void SetEncodedSubject(mime::MimeMessage& msg, std::string_view text, std::string_view charset, char encoding) {
  // A subject read without encoded words has no charset: it stays plain
  // text, as an encoded word needs a charset name.
  if (charset.empty() || charset == "US-ASCII" || (charset.substr(0, 8) == "ISO-8859" && AllPrintableAscii(text))) {
    SetPlainSubject(msg, text);
    return;
  }
  if (encoding != 'q' && encoding != 'Q' && encoding != 'b') encoding = encoding ? 'B' : (IsQpLatin(charset, false) ? 'Q' : 'B');
  // An encoded word holds whole characters: UTF-8 pieces end before a
  // continuation byte.
  const bool utf8 = EqualsNoCase(charset, "utf-8");
  std::vector<std::string_view> pieces;
  if (encoding == 'b' || encoding == 'B') {
    for (size_t pos = 0; pos < text.size();) {
      const size_t end = CharacterEnd(text, pos + 39, utf8);
      pieces.push_back(text.substr(pos, end - pos));
      pos = end;
    }
  } else {
    const size_t overhead = charset.size() + 7;
    size_t start = 0, count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      count += (c >= 32 && c <= 126 && c != '=' && c != '?') ? 1 : 3;
      if (overhead + count > 64 && CharacterEnd(text, i + 1, utf8) == i + 1) {
        pieces.push_back(text.substr(start, i + 1 - start));
        start = i + 1;
        count = 0;
      }
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
  }
  SetEncodedWordSubject(msg, pieces, charset, encoding);
}

void GwMessage::SerializeTo(mime::MimeMessage& msg, bool always_mixed, uint32_t binary_attachments) const {
  TraceScope trace("SerializeTo(2)");
  mime::MimeHeaders& headers = msg.Headers();
  if (!sender.address.empty()) AppendMailbox(headers.From(), sender);
  for (const GwAddress& a : to) AppendMailbox(headers.To(), a);
  for (const GwAddress& a : cc) AppendMailbox(headers.Cc(), a);
  for (const GwAddress& a : bcc) AppendMailbox(headers.Bcc(), a);
  SetEncodedSubject(msg, subject.text, subject.charset, 0);
  SetDateField(msg, date);
  NewMessageId(msg);
  SetMimeVersion(msg);

  if (attachments.empty() && embedded.empty() && !always_mixed) {
    if (html.text.empty()) {
      FillTextEntity(msg, mime::kMimeSubtypePlain, memo.text, memo.charset);
    } else {
      SetMultipart(msg, mime::kMimeSubtypeAlternative);
      AppendTextPart(msg, mime::kMimeSubtypePlain, memo.text, memo.charset);
      AppendTextPart(msg, mime::kMimeSubtypeHtml, html.text, memo.charset);
    }
  } else {
    SetMultipart(msg, mime::kMimeSubtypeMixed);
    AppendTextPart(msg, mime::kMimeSubtypePlain, memo.text, memo.charset);
    if (!html.text.empty()) {
      SetMultipart(msg, mime::kMimeSubtypeAlternative);
      AppendTextPart(msg, mime::kMimeSubtypeHtml, html.text, memo.charset);
    }
    for (const GwAttachment& att : attachments) AppendAttachmentPart(msg, att, binary_attachments);
    for (const GwMessage& inner : embedded) AppendEmbeddedPart(msg, inner);
  }
}

void GwMessage::SerializeTo(MimeString& out) const {
  TraceScope trace("SerializeTo(1)");
  mime::MimeMessage msg;
  SerializeTo(msg, false, 0);
  msg.AssembleReusing(&out);  // the old text's memory, when it is large enough
  out = msg.AsString();
}

}  // namespace stz::message
