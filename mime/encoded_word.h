// MimeEncodedWord: one word of an unstructured header text, either an
// RFC 2047 encoded word ("=?charset?Q?text?=", "=?charset?B?text?=") or a
// run of plain text. Owned by its MimeText; one thread at a time.
#pragma once

#include "mime/message_component.h"

namespace stz::mime {

class MimeEncodedWord : public MimeMessageComponent {
 public:
  MimeEncodedWord();
  MimeEncodedWord(const MimeString& text, MimeMessageComponent* parent);
  ~MimeEncodedWord() override;

  // Reads "=?" charset ['language'] "?" letter "?" text "?=". A text of
  // another shape, a letter other than Q or B, or text that does not decode
  // makes a plain word: charset "US-ASCII", letter 0, decoded = the text.
  void Parse() override;
  // Q or B: a new encoded word from the decoded text; L: the Q form with
  // spaces kept, after charset'language' when there is a language; 0: the
  // decoded text as it is.
  void Assemble() override;
  MimeEncodedWord* Clone() const override;

  const MimeString& Charset() const { return charset_; }
  void SetCharset(const MimeString& charset);
  const MimeString& Language() const { return language_; }
  void SetLanguage(const MimeString& language);
  // 'Q', 'B', 'L' in either case, or 0 for plain text.
  char EncodingLetter() const { return letter_; }
  void SetEncodingLetter(char letter);
  const MimeString& EncodedText() const { return encoded_; }
  const MimeString& DecodedText() const { return decoded_; }
  void SetDecodedText(const MimeString& text);
  bool IsEncoded() const { return letter_ != 0; }

  // The encoded-word form of `decoded` for letter Q or B (either case);
  // any other letter returns `decoded` unchanged.
  static MimeString Encode(const MimeString& decoded, const MimeString& charset, char letter);

 private:
  bool ParseEncoded();

  MimeString charset_ = "US-ASCII";
  MimeString language_;
  char letter_ = 0;
  MimeString encoded_;
  MimeString decoded_;
};

}  // namespace stz::mime
