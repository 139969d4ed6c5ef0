// Byte classes shared by the header parsers: one table over the 256 byte
// values. Constant data, thread-safe.
#pragma once

#include <array>
#include <cstdint>

namespace stz::mime {

enum MimeCharClass : uint8_t {
  kCharControl = 1,   // 0..31 and 127
  kCharWhite = 2,     // space, tab, CR, LF
  kCharSpecial = 4,   // RFC 822: ( ) < > @ , ; : \ " . [ ]
  kCharTSpecial = 8,  // MIME: ( ) < > @ , ; : \ " / [ ] ? =
};

constexpr std::array<uint8_t, 256> MakeCharClassTable() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 32; ++c) t[c] |= kCharControl;
  t[127] |= kCharControl;
  for (unsigned char c : {' ', '\t', '\r', '\n'}) t[c] |= kCharWhite;
  for (unsigned char c : {'(', ')', '<', '>', '@', ',', ';', ':', '\\', '"', '.', '[', ']'})
    t[c] |= kCharSpecial;
  for (unsigned char c : {'(', ')', '<', '>', '@', ',', ';', ':', '\\', '"', '/', '[', ']', '?', '='})
    t[c] |= kCharTSpecial;
  return t;
}
inline constexpr auto kCharClasses = MakeCharClassTable();

inline bool IsControlChar(char c) { return kCharClasses[static_cast<uint8_t>(c)] & kCharControl; }
inline bool IsWhiteChar(char c) { return kCharClasses[static_cast<uint8_t>(c)] & kCharWhite; }
inline bool IsSpecialChar(char c) { return kCharClasses[static_cast<uint8_t>(c)] & kCharSpecial; }
inline bool IsTSpecialChar(char c) { return kCharClasses[static_cast<uint8_t>(c)] & kCharTSpecial; }

}  // namespace stz::mime
