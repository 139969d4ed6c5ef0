// MimeText: an unstructured header text (Subject, Content-Description and
// any field without a structure of its own) as a sequence of plain runs and
// RFC 2047 encoded words. Owned by its MimeField; one thread at a time.
#pragma once

#include "mime/encoded_word.h"
#include "mime/field_body.h"
#include "mime/owned_nodes.h"

namespace stz::mime {

class MimeText : public MimeFieldBody {
 public:
  MimeText();
  MimeText(const MimeString& text, MimeMessageComponent* parent);
  ~MimeText() override;

  // Words of eight or more bytes shaped "=?...?=" become encoded words; the
  // rest is gathered into plain runs between them. White space in front of
  // a word that begins with '=' is dropped, so adjacent encoded words join.
  void Parse() override;
  // The words' texts joined by one space, folded.
  void Assemble() override;
  MimeText* Clone() const override;

  size_t WordCount() const { return words_.Count(); }
  // MimeBoundsException outside 0..WordCount()-1.
  MimeEncodedWord& WordAt(size_t index) const { return words_.At(index); }
  void AppendWord(MimeEncodedWord* word);  // takes ownership
  void ClearWords();

  // The decoded words, one space between them except between two encoded
  // words; plain runs lose their outer white space.
  MimeString DecodedText() const;
  // The charset of the first word not in US-ASCII; "US-ASCII" if none.
  MimeString Charset() const;

 private:
  MimeOwnedNodes<MimeEncodedWord> words_;
};

}  // namespace stz::mime
