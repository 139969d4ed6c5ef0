// Single-byte code pages of Cyrillic mail: windows-1251 and KOI8-R, as
// tables of their upper halves (0x80..0xFF) to Unicode. Stateless, thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stz::platform {

// Unicode of a windows-1251 byte; 0 for the one unassigned byte (0x98).
char32_t Cp1251ToUnicode(uint8_t b);
// windows-1251 byte of a code point, or -1 when the code page has none.
int UnicodeToCp1251(char32_t c);
char32_t Koi8rToUnicode(uint8_t b);

// Whole-string conversions that never fail: bytes windows-1251 cannot
// hold become '?', invalid UTF-8 bytes become '?'.
std::string Cp1251ToUtf8(std::string_view text);
std::string Utf8ToCp1251(std::string_view text);
// UTF-16LE bytes (as MAPI unicode strings are) to windows-1251, the same
// way: characters it cannot hold and unpaired surrogates become '?', an odd
// last byte is dropped.
std::string Utf16LeToCp1251(std::string_view bytes);
// KOI8-R text as windows-1251, byte for byte: a character windows-1251
// cannot hold becomes '?'.
std::string Koi8rToCp1251(std::string_view text);

// A text of any character set the system's converter knows, in UTF-8;
// nullopt when the set is unknown, its name is not a plain name, or the
// bytes are not valid in it.
bool IsPlainCharsetName(const std::string& charset);
std::optional<std::string> SystemCharsetToUtf8(std::string_view text, const std::string& charset);

}  // namespace stz::platform
