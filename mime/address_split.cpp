/*
 * Walks the RFC 822 tokens, tracking where an address's first token starts and its last token
 * ends, and cuts at each top-level comma. The comma itself belongs to neither side.
 */
#include "mime/address_split.h"

#include "mime/tokenizer.h"

namespace stz::mime {

std::vector<AddressPiece> SplitAddresses(const MimeString& text, bool groups) {
  std::vector<AddressPiece> pieces;
  MimeRfc822Tokenizer tok(text);
  size_t start = MimeString::npos, end = 0;
  int angle = 0;
  bool in_group = false, is_group = false;
  auto emit = [&]() {
    if (start != MimeString::npos && end > start) pieces.push_back({text.SubString(start, end - start), is_group});
    start = MimeString::npos;
    angle = 0;
    in_group = is_group = false;
  };
  for (int32_t kind = tok.Next(); kind != kTokenNull; kind = tok.Next()) {
    if (kind == kTokenSpecial) {
      char c = tok.First();
      if (c == ',' && angle == 0 && !in_group) {
        emit();
        continue;
      }
      if (c == '<') ++angle;
      else if (c == '>' && angle > 0) --angle;
      else if (c == ':' && angle == 0 && groups && !is_group) in_group = is_group = true;
      else if (c == ';' && angle == 0 && in_group) in_group = false;
    }
    if (start == MimeString::npos) start = tok.TokenStart();
    end = tok.Position();
  }
  emit();
  return pieces;
}

}  // namespace stz::mime
