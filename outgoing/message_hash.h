// The message hash the engine hands back ends up in a queue file name and
// in the store: only a plain word of letters and digits is taken.
#pragma once

#include <cstddef>
#include <string_view>

namespace stz::outgoing {

constexpr size_t kMaxHashLength = 127;

// 1 to kMaxHashLength characters of [0-9A-Za-z].
inline bool AcceptableHash(std::string_view hash) {
  if (hash.empty() || hash.size() > kMaxHashLength) return false;
  for (char c : hash)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

}  // namespace stz::outgoing
