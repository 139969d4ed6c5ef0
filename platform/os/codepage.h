// Single-byte code pages of Cyrillic mail: windows-1251 and KOI8-R, as
// tables of their upper halves (0x80..0xFF) to Unicode, and UTF-8. The one
// place of these conversions in the library. Stateless, thread-safe.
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

// One UTF-8 sequence at the start of bytes (n > 0 of them): its code
// point and length, or what is wrong with it. Overlong forms, surrogates
// and values above U+10FFFF are not valid.
enum class Utf8Error { kNone, kInvalid, kOverlong, kSurrogate, kTooLarge };
Utf8Error DecodeUtf8(const unsigned char* bytes, size_t n, char32_t* code_point, size_t* length);
// Appends the UTF-8 bytes of a code point up to U+10FFFF.
void AppendUtf8(std::string& out, char32_t code_point);

// What a whole-string conversion does with what it cannot convert.
enum class BadBytes {
  kQuestionMark,  // each such byte or character becomes '?'
  kKeepInput,     // the input comes back unchanged; 0x98, the byte
                  // windows-1251 leaves unassigned, stands for U+0098
};
std::string Cp1251ToUtf8(std::string_view text, BadBytes bad = BadBytes::kQuestionMark);
std::string Utf8ToCp1251(std::string_view text, BadBytes bad = BadBytes::kQuestionMark);
// The windows-1251 bytes of a UTF-8 text (U+0098 as 0x98) when it is valid
// and every character has one.
std::optional<std::string> Utf8ToCp1251Exactly(std::string_view text);
bool IsValidUtf8(std::string_view text);
// UTF-16LE bytes (as MAPI unicode strings are) to windows-1251: characters
// it cannot hold and unpaired surrogates become '?', an odd last byte is
// dropped.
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
