// Conversions between UTF-8, windows-1251 and Unicode code points for the
// Cyrillic texts the gateway carries. The classes raise std::runtime_error
// with a descriptive text on bad input; the two whole-string conversions
// never fail towards the caller. Objects belong to one thread; the free
// functions are thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stz::message {

// One UTF-8 sequence inside a caller's buffer.
struct u8char {
  uint32_t length = 0;           // 1 to 4
  const unsigned char* bytes = nullptr;
  uint32_t ToCodePoint() const;
};

// A sequence of code points read from, and written back as, UTF-8.
class utf8 {
 public:
  utf8() = default;
  utf8(const char* bytes, size_t length) { Parse(bytes, length); }
  // Appends the code points of a UTF-8 byte string.
  void Parse(const char* bytes, size_t length);
  // Appends the UTF-8 bytes of one code point to out.
  static void AddCodePoint(std::string& out, uint32_t code_point);
  std::string ToString() const;
  std::vector<uint32_t> code_points;
};

// A sequence of code points read from, and written back as, windows-1251.
class cp1251 {
 public:
  cp1251() = default;
  cp1251(const char* bytes, size_t length);
  static void AddCodePoint(std::string& out, uint32_t code_point);
  std::string ToString() const;
  std::vector<uint32_t> code_points;
};

// The windows-1251 byte of a code point; throws when the code page has none.
char unicode_to_cp1251(uint32_t code_point);

// Whole-string conversions (platform/os/codepage.h with BadBytes::kKeepInput):
// on any error the input comes back unchanged; a NULL input gives an empty
// string.
std::string Win1251ToUtf8(const char* text);
std::string Utf8ToWin1251(const char* text);

// A text of a named character set in UTF-8; nullopt when the set is unknown
// or the bytes are not valid in it. A text without a set name, or marked
// US-ASCII, with 8-bit bytes is read as UTF-8 when it is valid UTF-8, else
// as windows-1251 (the gateway's own texts).
std::optional<std::string> CharsetToUtf8(std::string_view text, std::string_view charset);
// The windows-1251 bytes of a UTF-8 text when every character has one.
std::optional<std::string> Utf8ToWin1251Exactly(std::string_view text);
bool IsWin1251Charset(std::string_view charset);
bool IsUsAsciiCharset(std::string_view charset);  // "US-ASCII" or no name

}  // namespace stz::message
