// Decodes any bytes as one encoded word and as an unstructured text, then
// writes them again in every encoding and reads them back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mime/encoded_word.h"
#include "mime/text.h"

using namespace stz::mime;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MimeString text = MimeString::Borrow(reinterpret_cast<const char*>(data), size);

  MimeEncodedWord word(text, nullptr);
  word.Parse();
  const MimeString decoded = word.DecodedText();
  for (char letter : {'Q', 'B'}) {
    word.SetEncodingLetter(letter);
    word.SetCharset("utf-8");
    word.SetDecodedText(decoded);
    word.Assemble();
    MimeEncodedWord back(word.AsString(), nullptr);
    back.Parse();
    if (!(back.DecodedText() == decoded) && back.IsEncoded()) abort();
  }

  MimeText words(text, nullptr);
  words.Parse();
  (void)words.DecodedText();
  (void)words.Charset();
  for (size_t i = 0; i < words.WordCount(); ++i) words.WordAt(i).SetModified();
  words.Assemble();
  MimeText back(words.AsString(), nullptr);
  back.Parse();
  return 0;
}
