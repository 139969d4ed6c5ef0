// Tokenizers of structured header fields. MimeRfc822Tokenizer reads
// addresses and message ids, MimeTspecialTokenizer reads Content-Type,
// Content-Disposition and their parameters. Both skip white space and
// controls between tokens and never fail: bad input ends in an error token
// or runs to the end of the text. A tokenizer reads one string on one thread.
#pragma once

#include <cstdint>

#include "mime/mime_string.h"

namespace stz::mime {

enum MimeTokenKind : int32_t {
  kTokenError = -1,
  kTokenNull = 0,  // end of the text
  kTokenSpecial = 1,
  kTokenAtom = 2,
  kTokenComment = 3,
  kTokenQuotedString = 4,
  kTokenDomainLiteral = 5,
  kTokenTSpecial = 6,
  kTokenToken = 7,
};

// The kind's name padded with blanks to 15 characters, "unknown" for any
// value outside the list.
const char* TokenKindName(int32_t kind);

class MimeTokenizerBase {
 public:
  // Moves to the next token and returns its kind.
  int32_t Next();

  int32_t Kind() const { return kind_; }
  // The token's text. A quoted string comes without its quotes. An encoded
  // word (RFC 822 tokens only: "=?" up to a "?=" before white space, '<' or
  // the end, with no white space inside) is read as a quoted string and runs
  // from "=?" through "?=", so the specials it may hold do not split it.
  const MimeString& Token() const { return token_; }
  // The first byte of the token (the special itself for specials).
  char First() const { return token_[0]; }
  // False for a comment or domain literal that runs to the end of the text
  // without its closing delimiter.
  bool Closed() const { return closed_; }
  // True for an encoded word read as a quoted string.
  bool IsEncodedWord() const { return encoded_word_; }
  bool IsSpecial(char c) const {
    return (kind_ == kTokenSpecial || kind_ == kTokenTSpecial) && token_[0] == c;
  }
  // Where the token starts and where the next one will be looked for.
  size_t TokenStart() const { return start_; }
  size_t Position() const { return pos_; }
  // Continues reading at pos (for callers that took some bytes raw).
  void SetPosition(size_t pos) { pos_ = pos; }

 protected:
  MimeTokenizerBase(const MimeString& text, uint8_t special_class, int32_t special_kind,
                    int32_t word_kind, bool encoded_words);

 private:
  size_t ScanQuoted(size_t from, bool* closed) const;
  size_t ScanEncodedWord(size_t from) const;
  size_t ScanNested(size_t from, char open, char close, bool* closed) const;

  MimeString text_;
  uint8_t special_class_;
  int32_t special_kind_;
  int32_t word_kind_;
  bool encoded_words_;
  size_t pos_ = 0;
  size_t start_ = 0;
  int32_t kind_ = kTokenNull;
  bool closed_ = true;
  bool encoded_word_ = false;
  MimeString token_;
  // The last encoded-word end search: where it started, where it stopped
  // and what it found.
  mutable size_t scan_from_ = MimeString::npos;
  mutable size_t scan_limit_ = 0;
  mutable size_t scan_result_ = MimeString::npos;
};

// RFC 822 tokens: specials, atoms, comments, quoted strings (and encoded
// words), domain literals.
class MimeRfc822Tokenizer : public MimeTokenizerBase {
 public:
  explicit MimeRfc822Tokenizer(const MimeString& text);
};

// MIME tokens: tspecials, tokens, comments, quoted strings, domain literals.
class MimeTspecialTokenizer : public MimeTokenizerBase {
 public:
  explicit MimeTspecialTokenizer(const MimeString& text);
};

// A comment, quoted string or domain literal without its opening and
// closing delimiter (each removed only if present).
MimeString StripDelimiters(const MimeString& token);

// The inside of a quoted string with its backslash escapes resolved, and
// the reverse: the text in double quotes with '"' and '\\' escaped.
MimeString UnescapeQuoted(const MimeString& inside);
MimeString QuoteText(const MimeString& text);
// A display or group name as it can be written before an address: as it is
// when it reads back as one phrase (encoded words included), else quoted.
MimeString PhraseForOutput(const MimeString& name);

}  // namespace stz::mime
