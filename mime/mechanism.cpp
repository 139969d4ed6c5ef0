/*
 * Reads a Content-Transfer-Encoding body. Parse takes the first word of the text and maps it to an
 * encoding constant. The setters store the encoding and the text together and mark the body
 * modified, so Assemble has nothing to rebuild.
 */
#include "mime/mechanism.h"

namespace stz::mime {
namespace {

// The field text without the blanks and comments around the word.
MimeString Word(const MimeString& text) {
  size_t start = text.FindFirstNotOf(" \t\r\n");
  if (start == MimeString::npos) return MimeString();
  // The word stops at a blank or '(', so " base64 (note)" gives "base64", and a text of only
  // blanks gives an empty word.
  size_t end = text.FindFirstOf(" \t\r\n(", start);
  return text.SubString(start, end == MimeString::npos ? MimeString::npos : end - start);
}

}  // namespace

MimeMechanism::MimeMechanism() : MimeMechanism(MimeString(), nullptr) {}

MimeMechanism::MimeMechanism(const MimeString& text, MimeMessageComponent* parent)
    : MimeFieldBody(text, parent, kMimeMechanismClass, "MimeMechanism") {}

MimeMechanism::~MimeMechanism() = default;

void MimeMechanism::Parse() {
  ClearModified();
  // TextToEnum leaves encoding_ as it is when a word starting with 7, 8, b or q matches no name,
  // so this reset makes such a word read as null.
  encoding_ = kMimeEncodingNull;
  TextToEnum(Word(text_));
}

void MimeMechanism::Assemble() { ClearModified(); }

MimeMechanism* MimeMechanism::Clone() const {
  auto* copy = new MimeMechanism(text_, nullptr);
  copy->CopyStateFrom(*this);
  copy->encoding_ = encoding_;
  return copy;
}

MimeString MimeMechanism::EnumToText(int32_t encoding) {
  switch (encoding) {
    case kMimeEncodingNull: return MimeString();
    case kMimeEncoding7bit: return "7bit";
    case kMimeEncoding8bit: return "8bit";
    case kMimeEncodingBinary: return "binary";
    case kMimeEncodingQuotedPrintable: return "quoted-printable";
    case kMimeEncodingBase64: return "base64";
    default: return "unknown";
  }
}

void MimeMechanism::TextToEnum(const MimeString& text) {
  if (text.IsEmpty()) {
    encoding_ = kMimeEncodingNull;
    return;
  }
  // The first byte picks which names to compare; any other first byte gives unknown.
  switch (text[0]) {
    case '7':
      if (text.EqualsNoCase("7bit")) encoding_ = kMimeEncoding7bit;
      break;
    case '8':
      if (text.EqualsNoCase("8bit")) encoding_ = kMimeEncoding8bit;
      break;
    case 'b':
    case 'B':
      if (text.EqualsNoCase("base64")) encoding_ = kMimeEncodingBase64;
      else if (text.EqualsNoCase("binary")) encoding_ = kMimeEncodingBinary;
      break;
    case 'q':
    case 'Q':
      if (text.EqualsNoCase("quoted-printable")) encoding_ = kMimeEncodingQuotedPrintable;
      break;
    default:
      encoding_ = kMimeEncodingUnknown;
  }
}

void MimeMechanism::SetEncoding(int32_t encoding) {
  encoding_ = encoding;
  // The text becomes the canonical name, such as "quoted-printable"; a value outside the known
  // constants writes "unknown".
  text_ = EnumToText(encoding);
  SetModified();
}

void MimeMechanism::SetEncodingText(const MimeString& text) {
  text_ = text;
  TextToEnum(Word(text));
  SetModified();
}

}  // namespace stz::mime
