// Checks of values that callers hand in for header fields. Stateless.
#pragma once

#include <string_view>

namespace stz::message {

inline bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// False when the text reads as more than one address, or as a group.
bool IsSingleAddress(std::string_view address);

}  // namespace stz::message
