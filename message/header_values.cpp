/*
 * Asks the MIME address splitter whether a caller's text holds at most one address; empty text
 * also counts as single.
 */
#include "message/header_values.h"

#include "mime/address_split.h"

namespace stz::message {

bool IsSingleAddress(std::string_view address) {
  const auto pieces = mime::SplitAddresses(mime::MimeString::Borrow(address.data(), address.size()), true);
  return pieces.size() <= 1 && (pieces.empty() || !pieces[0].is_group);
}

}  // namespace stz::message
