// The base64 forms encapsulated addresses use, taken from the MIME codecs:
// lines of 76 characters, each ended with CR LF, and a lenient decoder.
// Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace stz::message {

std::string AddressBase64Encode(std::string_view bytes);
std::string AddressBase64Decode(std::string_view text);

}  // namespace stz::message
