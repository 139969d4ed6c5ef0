/*
 * Reads and writes one header word that is either an RFC 2047 encoded word or plain text. Parse
 * first tries ParseEncoded, which checks the "=?" and "?=" frame, splits out the charset, an
 * optional 'language', the letter and the encoded text, and decodes with Q or base64. Only when
 * every step succeeds are the members overwritten; otherwise Parse turns the word into plain text.
 * The setters mark the word modified, and Assemble rebuilds the text from the decoded text,
 * charset and letter only in that case.
 */
#include "mime/encoded_word.h"

#include "mime/codec_strings.h"

namespace stz::mime {
namespace {

constexpr size_t npos = MimeString::npos;

}  // namespace

MimeEncodedWord::MimeEncodedWord() : MimeEncodedWord(MimeString(), nullptr) {}

MimeEncodedWord::MimeEncodedWord(const MimeString& text, MimeMessageComponent* parent)
    : MimeMessageComponent(text, parent, kMimeEncodedWordClass, "MimeEncodedWord") {}

MimeEncodedWord::~MimeEncodedWord() = default;

bool MimeEncodedWord::ParseEncoded() {
  const MimeString& t = text_;
  size_t n = t.Length();
  if (n < 8 || t[0] != '=' || t[1] != '?' || t[n - 2] != '?' || t[n - 1] != '=') return false;
  size_t end = n - 2;  // the closing "?="
  // The charset ends at the first apostrophe or '?' after "=?". A hit at 2 means the charset is
  // empty, and a hit at or past `end` means the closing "?=" was reached first.
  size_t cs_end = t.FindFirstOf("'?", 2);
  if (cs_end == npos || cs_end == 2 || cs_end >= end) return false;
  MimeString charset = t.SubString(2, cs_end - 2);
  MimeString language;
  size_t q = cs_end;
  // An apostrophe starts a language tag that runs to the next apostrophe; q then points just past
  // it, where the '?' before the letter must stand.
  if (t[cs_end] == '\'') {
    size_t lang_end = t.Find('\'', cs_end + 1);
    if (lang_end == npos || lang_end >= end) return false;
    language = t.SubString(cs_end + 1, lang_end - cs_end - 1);
    q = lang_end + 1;
  }
  // q: the '?' before the letter; the letter; the '?' before the text.
  if (q + 2 > end || t[q] != '?' || t[q + 2] != '?') return false;
  char letter = t[q + 1];
  MimeString encoded = t.SubString(q + 3, end - (q + 3));
  MimeString decoded;
  int rc;
  if (letter == 'Q' || letter == 'q') rc = DecodeQ(encoded, &decoded);
  else if (letter == 'B' || letter == 'b') rc = DecodeBase64(encoded, &decoded);
  else return false;
  // A failed decode returns before any member is touched, so Parse can fall back without leaving
  // half-set state.
  if (rc != 0) return false;
  // Members are assigned only here, after every check and the decode have passed.
  charset_ = charset;
  language_ = language;
  letter_ = letter;
  encoded_ = encoded;
  decoded_ = decoded;
  return true;
}

void MimeEncodedWord::Parse() {
  ClearModified();
  if (ParseEncoded()) return;
  // Fallback: the whole text becomes the decoded text, and letter 0 makes IsEncoded false.
  charset_ = "US-ASCII";
  language_ = MimeString();
  letter_ = 0;
  encoded_ = MimeString();
  decoded_ = text_;
}

MimeString MimeEncodedWord::Encode(const MimeString& decoded, const MimeString& charset, char letter) {
  MimeString body;
  if (letter == 'Q' || letter == 'q') EncodeQ(decoded, &body);
  else if (letter == 'B' || letter == 'b') EncodeBase64NoBreaks(decoded, &body);
  else return decoded;
  MimeString out("=?");
  out += charset;
  out += "?";
  out += letter;
  out += "?";
  out += body;
  out += "?=";
  return out;
}

void MimeEncodedWord::Assemble() {
  // An unmodified word keeps its text exactly as it was read.
  if (!IsModified()) return;
  switch (letter_) {
    case 'Q':
    case 'q':
      EncodeQ(decoded_, &encoded_);
      // Encode runs the Q encoder again on decoded_ itself. The separate call above only fills
      // encoded_, so that EncodedText matches the new text.
      text_ = Encode(decoded_, charset_, letter_);
      break;
    case 'B':
    case 'b':
      EncodeBase64NoBreaks(decoded_, &encoded_);
      text_ = Encode(decoded_, charset_, letter_);
      break;
    // The L form writes no "=?" frame. With charset "UTF-8", language "en" and decoded "a b", the
    // text is "UTF-8'en'" followed by the encoded "a b"; with an empty language only the encoded
    // text is written and the charset is dropped.
    case 'L':
    case 'l': {
      EncodeQKeepSpaces(decoded_, &encoded_);
      MimeString out;
      if (!language_.IsEmpty()) {
        out = charset_;
        out += "'";
        out += language_;
        out += "'";
      }
      out += encoded_;
      text_ = out;
      break;
    }
    // Letter 0, or any letter not handled above, writes the decoded text unencoded and clears
    // encoded_.
    default:
      encoded_ = MimeString();
      text_ = decoded_;
  }
  ClearModified();
}

MimeEncodedWord* MimeEncodedWord::Clone() const {
  // The copy starts without a parent; the caller attaches it.
  auto* copy = new MimeEncodedWord(text_, nullptr);
  copy->CopyStateFrom(*this);
  copy->charset_ = charset_;
  copy->language_ = language_;
  copy->letter_ = letter_;
  copy->encoded_ = encoded_;
  copy->decoded_ = decoded_;
  return copy;
}

void MimeEncodedWord::SetCharset(const MimeString& charset) {
  charset_ = charset;
  SetModified();
}

void MimeEncodedWord::SetLanguage(const MimeString& language) {
  language_ = language;
  SetModified();
}

void MimeEncodedWord::SetEncodingLetter(char letter) {
  letter_ = letter;
  SetModified();
}

void MimeEncodedWord::SetDecodedText(const MimeString& text) {
  decoded_ = text;
  SetModified();
}

}  // namespace stz::mime
