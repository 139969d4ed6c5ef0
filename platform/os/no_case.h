// ASCII case-insensitive comparisons of byte strings. Thread-safe.
#pragma once

#include <strings.h>

#include <string_view>

namespace stz::message {

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace stz::message
