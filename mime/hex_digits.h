// Hex digit tables shared by the codecs. Constant data, thread-safe.
#pragma once

#include <array>
#include <cstdint>

namespace stz::mime {

inline constexpr char kHexUpper[] = "0123456789ABCDEF";
inline constexpr char kHexLower[] = "0123456789abcdef";

// Value of a hex digit byte, or 0xFF. Upper-case only, or both cases.
constexpr std::array<uint8_t, 256> MakeHexValueTable(bool lower_too) {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = 0xFF;
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 6; ++i) {
    t['A' + i] = static_cast<uint8_t>(10 + i);
    if (lower_too) t['a' + i] = static_cast<uint8_t>(10 + i);
  }
  return t;
}
inline constexpr auto kHexValueUpper = MakeHexValueTable(false);
inline constexpr auto kHexValueAnyCase = MakeHexValueTable(true);

inline char* PutHexEscape(uint8_t c, char* o) {
  o[0] = '=';
  o[1] = kHexUpper[c >> 4];
  o[2] = kHexUpper[c & 15];
  return o + 3;
}

}  // namespace stz::mime
