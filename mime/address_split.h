// Cuts an address list into the texts of its addresses. Stateless.
#pragma once

#include <vector>

#include "mime/mime_string.h"

namespace stz::mime {

struct AddressPiece {
  MimeString text;
  bool is_group = false;
};

// Splits at ',' outside angle brackets, quoted strings and comments. With
// `groups`, a ':' outside brackets makes the address a group whose commas
// do not split until its ';'. Empty addresses are left out.
std::vector<AddressPiece> SplitAddresses(const MimeString& text, bool groups);

}  // namespace stz::mime
