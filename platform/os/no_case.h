// ASCII case-insensitive comparisons of byte strings; the registry's
// comparison that folds Cyrillic too is qncom::EqualsNoCaseCp1251. Thread-safe.
#pragma once

#include <cstddef>
#include <string_view>

namespace stz {

inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Every byte counts, a NUL too.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace stz
