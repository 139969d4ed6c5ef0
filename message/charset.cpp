/*
 * Converts Cyrillic text between UTF-8, windows-1251 and Unicode code points. The u8char, utf8 and
 * cp1251 classes work one code point at a time and throw std::runtime_error on bad input. The
 * whole-string helpers hand the work to platform/os/codepage.h and get the input back unchanged on
 * error. CharsetToUtf8 picks its conversion by charset name: pure ASCII passes through, unnamed or
 * US-ASCII text is read as UTF-8 when valid and as windows-1251 otherwise, KOI8-R goes through
 * windows-1251, and any other name goes to the system converter.
 */
#include "message/charset.h"

#include <cstring>
#include <stdexcept>
#include <string_view>

#include "platform/os/no_case.h"
#include "message/text_fixups.h"
#include "platform/os/codepage.h"

namespace stz::message {
namespace {

[[noreturn]] void Fail(std::string text) { throw std::runtime_error(std::move(text)); }

std::string RawBytes(const u8char& c) {
  return std::string(reinterpret_cast<const char*>(c.bytes), c.length);
}

// Our windows-1251 table maps the one unassigned byte, 0x98, to U+0098 so
// that every byte survives a round trip.
uint32_t Cp1251CodePoint(unsigned char b) {
  return b == 0x98 ? 0x98u : static_cast<uint32_t>(platform::Cp1251ToUnicode(b));
}

}  // namespace

uint32_t u8char::ToCodePoint() const {
  if (length == 1) return bytes[0];
  char32_t cp = 0;
  size_t decoded = 0;
  // Only sequences of 2 to 4 bytes go to the decoder; any other length is treated as invalid.
  const platform::Utf8Error error =
      length >= 2 && length <= 4 ? platform::DecodeUtf8(bytes, length, &cp, &decoded) : platform::Utf8Error::kInvalid;
  switch (error) {
    case platform::Utf8Error::kNone:
      // A decode that used fewer bytes than length, such as a length of 3 holding a 2-byte
      // sequence, falls through to the invalid-character error.
      if (decoded == length) return cp;
      break;
    case platform::Utf8Error::kOverlong:
      Fail("u8char::ToCodePoint error: overlong encoding (" + RawBytes(*this) + ")");
    case platform::Utf8Error::kSurrogate:
      Fail("u8char::ToCodePoint error: surrogate cannot be a code point (" + RawBytes(*this) + ")");
    case platform::Utf8Error::kTooLarge:
      Fail("u8char::ToCodePoint error: a code point cannot exceed max value(0x10FFFF) (" + RawBytes(*this) + ")");
    case platform::Utf8Error::kInvalid:
      break;
  }
  // The error text shows only the first byte of the sequence, or nothing when bytes is null.
  Fail("u8char::ToCodePoint error: invalid utf8 character (" +
       std::string(bytes ? reinterpret_cast<const char*>(bytes) : "", bytes ? 1 : 0) + ")");
}

void utf8::Parse(const char* bytes, size_t length) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes);
  size_t pos = 0;
  while (pos < length) {
    char32_t cp = 0;
    size_t n = 0;
    // Only kInvalid stops the parse here; the other decoder errors are left for ToCodePoint, which
    // throws its own more specific text for them.
    if (platform::DecodeUtf8(in + pos, length - pos, &cp, &n) == platform::Utf8Error::kInvalid)
      Fail("utf8::Parse error: invalid utf8 character encountered at position " + std::to_string(pos));
    code_points.push_back(u8char{static_cast<uint32_t>(n), in + pos}.ToCodePoint());
    pos += n;
  }
}

void utf8::AddCodePoint(std::string& out, uint32_t cp) {
  // Surrogates and values above U+10FFFF are refused before encoding, so ToString throws at the
  // first such value in code_points.
  if (cp >= 0xD800 && cp <= 0xDFFF) Fail("utf8::AddCodePoint error: surrogate cannot be a code point");
  if (cp > 0x10FFFF)
    Fail("utf8::AddCodePoint error: a code point value (" + std::to_string(cp) + ") exceeded max value(0x10FFFF)");
  platform::AppendUtf8(out, cp);
}

std::string utf8::ToString() const {
  std::string out;
  out.reserve(code_points.size() * 2);
  for (uint32_t cp : code_points) AddCodePoint(out, cp);
  return out;
}

cp1251::cp1251(const char* bytes, size_t length) {
  code_points.reserve(length);
  for (size_t i = 0; i < length; ++i) code_points.push_back(Cp1251CodePoint(static_cast<unsigned char>(bytes[i])));
}

char unicode_to_cp1251(uint32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp);
  // 0x98 maps back to itself to keep the round trip of Cp1251CodePoint.
  if (cp == 0x98) return static_cast<char>(0x98);
  const int b = platform::UnicodeToCp1251(static_cast<char32_t>(cp));
  // A platform result below 0x80 for a code point at or above 0x80 is taken to mean the code page
  // has no byte for it.
  if (b < 0x80) Fail("unicode_to_cp1251 error: cannot convert code point " + std::to_string(cp) + " to cp1251 character");
  return static_cast<char>(b);
}

void cp1251::AddCodePoint(std::string& out, uint32_t cp) {
  if (cp >= 0x110000)
    Fail("cp1251::AddCodePoint error: a code point value (" + std::to_string(cp) + ") exceeded max value(0x10FFFF)");
  out += unicode_to_cp1251(cp);
}

std::string cp1251::ToString() const {
  std::string out;
  out.reserve(code_points.size());
  for (uint32_t cp : code_points) AddCodePoint(out, cp);
  return out;
}

std::string Win1251ToUtf8(const char* text) {
  return text ? platform::Cp1251ToUtf8(text, platform::BadBytes::kKeepInput) : std::string();
}

std::string Utf8ToWin1251(const char* text) {
  return text ? platform::Utf8ToCp1251(text, platform::BadBytes::kKeepInput) : std::string();
}

namespace {

using platform::IsValidUtf8;

std::string Win1251BytesToUtf8(std::string_view text) {
  return platform::Cp1251ToUtf8(text, platform::BadBytes::kKeepInput);
}

bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

bool IsWin1251Charset(std::string_view charset) {
  return EqualsNoCase(charset, "windows-1251") || EqualsNoCase(charset, "cp1251");
}

bool IsUsAsciiCharset(std::string_view charset) { return charset.empty() || EqualsNoCase(charset, "us-ascii"); }

std::optional<std::string> CharsetToUtf8(std::string_view text, std::string_view charset) {
  // Pure ASCII text comes back as it is, whatever the charset names, even an unknown one.
  if (IsAscii(text)) return std::string(text);
  if (IsUsAsciiCharset(charset)) return IsValidUtf8(text) ? std::string(text) : Win1251BytesToUtf8(text);
  // For UTF-8 the bytes are only checked, and invalid ones give nullopt rather than a guess.
  if (EqualsNoCase(charset, "utf-8")) return IsValidUtf8(text) ? std::optional<std::string>(text) : std::nullopt;
  if (IsWin1251Charset(charset)) return Win1251BytesToUtf8(text);
  // KOI8-R is first turned into windows-1251 bytes, which are then read as windows-1251.
  if (IsKoi8rCharset(charset)) return Win1251BytesToUtf8(platform::Koi8rToCp1251(text));
  // Any other name is passed to the system converter, and its result is returned as it is.
  return platform::SystemCharsetToUtf8(text, std::string(charset));
}

std::optional<std::string> Utf8ToWin1251Exactly(std::string_view text) { return platform::Utf8ToCp1251Exactly(text); }

}  // namespace stz::message
