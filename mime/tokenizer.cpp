#include "mime/tokenizer.h"

#include "mime/char_classes.h"

namespace stz::mime {
namespace {

constexpr size_t npos = MimeString::npos;

}  // namespace

const char* TokenKindName(int32_t kind) {
  switch (kind) {
    case kTokenError: return "error          ";
    case kTokenNull: return "null           ";
    case kTokenSpecial: return "special        ";
    case kTokenAtom: return "atom           ";
    case kTokenComment: return "comment        ";
    case kTokenQuotedString: return "quoted string  ";
    case kTokenDomainLiteral: return "domain literal ";
    case kTokenTSpecial: return "tspecial       ";
    case kTokenToken: return "token          ";
    default: return "unknown        ";
  }
}

MimeTokenizerBase::MimeTokenizerBase(const MimeString& text, uint8_t special_class,
                                     int32_t special_kind, int32_t word_kind, bool encoded_words)
    : text_(text),
      special_class_(special_class),
      special_kind_(special_kind),
      word_kind_(word_kind),
      encoded_words_(encoded_words) {}

// Past the closing quote; *closed tells whether there was one.
size_t MimeTokenizerBase::ScanQuoted(size_t from, bool* closed) const {
  const char* d = text_.Data();
  size_t n = text_.Length();
  for (size_t i = from; i < n; ++i) {
    if (d[i] == '\\') {
      ++i;
    } else if (d[i] == '"') {
      *closed = true;
      return i + 1;
    }
  }
  *closed = false;
  return n;
}

// Past the "?=" that ends an encoded word begun before `from`: one followed
// by white space, '<' or the end of the text. An encoded word holds no white
// space, so the search stops at the first blank. npos when there is none.
// The last search is remembered so that many "=?" in one long word stay
// linear.
size_t MimeTokenizerBase::ScanEncodedWord(size_t from) const {
  if (from >= scan_from_ && from <= scan_limit_ && (scan_result_ == npos || scan_result_ - 2 >= from))
    return scan_result_;
  const char* d = text_.Data();
  size_t n = text_.Length();
  size_t result = npos;
  size_t i = from;
  for (; i < n && !IsWhiteChar(d[i]); ++i) {
    if (d[i] == '?' && i + 1 < n && d[i + 1] == '=' && (i + 2 == n || IsWhiteChar(d[i + 2]) || d[i + 2] == '<')) {
      result = i + 2;
      break;
    }
  }
  scan_from_ = from;
  scan_limit_ = i;
  scan_result_ = result;
  return result;
}

// Past the closing delimiter (parentheses nest), or the end of the text.
size_t MimeTokenizerBase::ScanNested(size_t from, char open, char close, bool* closed) const {
  const char* d = text_.Data();
  size_t n = text_.Length();
  int depth = 0;
  for (size_t i = from; i < n; ++i) {
    char c = d[i];
    if (c == '\\') {
      ++i;
    } else if (c == close) {
      if (--depth == 0) {
        *closed = true;
        return i + 1;
      }
    } else if (c == open && (depth == 0 || open == '(')) {
      ++depth;
    }
  }
  *closed = false;
  return n;
}

int32_t MimeTokenizerBase::Next() {
  const char* d = text_.Data();
  size_t n = text_.Length();
  while (pos_ < n && (kCharClasses[static_cast<uint8_t>(d[pos_])] & (kCharControl | kCharWhite))) ++pos_;
  start_ = pos_;
  closed_ = true;
  encoded_word_ = false;
  if (pos_ >= n) {
    kind_ = kTokenNull;
    token_ = MimeString();
    return kind_;
  }
  char c = d[pos_];
  size_t end;
  if (c == '"') {
    bool closed = false;
    end = ScanQuoted(pos_ + 1, &closed);
    if (closed) {
      kind_ = kTokenQuotedString;
      token_ = text_.SubString(pos_ + 1, end - pos_ - 2);
    } else {
      kind_ = kTokenError;
      token_ = text_.SubString(pos_);
    }
    pos_ = end;
    return kind_;
  }
  if (encoded_words_ && c == '=' && pos_ + 1 < n && d[pos_ + 1] == '?') {
    end = ScanEncodedWord(pos_ + 2);
    if (end != npos) {
      kind_ = kTokenQuotedString;
      encoded_word_ = true;
      token_ = text_.SubString(pos_, end - pos_);
      pos_ = end;
      return kind_;
    }
  }
  if (c == '(' || c == '[') {
    end = ScanNested(pos_, c, c == '(' ? ')' : ']', &closed_);
    kind_ = c == '(' ? kTokenComment : kTokenDomainLiteral;
  } else if (kCharClasses[static_cast<uint8_t>(c)] & special_class_) {
    end = pos_ + 1;
    kind_ = special_kind_;
  } else {
    end = pos_ + 1;
    uint8_t stop = kCharControl | kCharWhite | special_class_;
    while (end < n && !(kCharClasses[static_cast<uint8_t>(d[end])] & stop)) ++end;
    kind_ = word_kind_;
  }
  token_ = text_.SubString(pos_, end - pos_);
  pos_ = end;
  return kind_;
}

MimeRfc822Tokenizer::MimeRfc822Tokenizer(const MimeString& text)
    : MimeTokenizerBase(text, kCharSpecial, kTokenSpecial, kTokenAtom, true) {}

MimeTspecialTokenizer::MimeTspecialTokenizer(const MimeString& text)
    : MimeTokenizerBase(text, kCharTSpecial, kTokenTSpecial, kTokenToken, false) {}

MimeString StripDelimiters(const MimeString& token) {
  char open = token[0];
  char close = open == '(' ? ')' : open == '[' ? ']' : open == '"' ? '"' : '\0';
  if (!close) return token;
  size_t n = token.Length();
  bool closed = n >= 2 && token[n - 1] == close;
  return token.SubString(1, n - 1 - (closed ? 1 : 0));
}

MimeString UnescapeQuoted(const MimeString& inside) {
  if (inside.Find('\\') == npos) return inside;
  MimeString out;
  out.Reserve(inside.Length());
  for (size_t i = 0; i < inside.Length(); ++i) {
    if (inside[i] == '\\' && i + 1 < inside.Length()) ++i;
    out += inside[i];
  }
  return out;
}

MimeString QuoteText(const MimeString& text) {
  MimeString out;
  out.Reserve(text.Length() + 2);
  out += '"';
  for (size_t i = 0; i < text.Length(); ++i) {
    if (text[i] == '"' || text[i] == '\\') out += '\\';
    out += text[i];
  }
  out += '"';
  return out;
}

MimeString PhraseForOutput(const MimeString& name) {
  const char* d = name.Data();
  size_t n = name.Length();
  // Words are read back joined by single spaces: other spacing needs quotes.
  if (n > 0 && d[n - 1] == ' ') return QuoteText(name);
  for (size_t i = 0; i < n;) {
    size_t start = i;
    while (i < n && d[i] != ' ') ++i;
    size_t len = i - start;
    if (len == 0) return QuoteText(name);
    // A word "=?...?=" that no earlier "?=<" ends is read back whole by the
    // tokenizer, whatever it holds; any other word must be free of specials.

    // A word that starts like one but is not must be quoted, or it could
    // swallow the text after it.
    bool starts_encoded = len >= 2 && d[start] == '=' && d[start + 1] == '?';
    bool encoded = starts_encoded && len >= 4 && d[i - 2] == '?' && d[i - 1] == '=';
    for (size_t k = start; encoded && k + 2 < i; ++k)
      if (IsWhiteChar(d[k]) || (d[k] == '?' && d[k + 1] == '=' && d[k + 2] == '<')) encoded = false;
    if (starts_encoded && !encoded) return QuoteText(name);
    for (size_t k = start; !encoded && k < i; ++k)
      if (IsSpecialChar(d[k]) || IsControlChar(d[k])) return QuoteText(name);
    ++i;
  }
  return name;
}

}  // namespace stz::mime
