#include "message/charset.h"

#include <cstring>
#include <stdexcept>
#include <string_view>

#include "message/no_case.h"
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

uint32_t LengthFromLead(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

uint32_t u8char::ToCodePoint() const {
  const unsigned char* b = bytes;
  uint32_t cp = 0;
  switch (length) {
    case 1:
      return b[0];
    case 2:
      cp = ((b[0] & 0x1Fu) << 6) + (b[1] & 0x3Fu);
      if (cp < 0x80) Fail("u8char::ToCodePoint error: overlong encoding (" + RawBytes(*this) + ")");
      return cp;
    case 3:
      cp = ((b[0] & 0x0Fu) << 12) + ((b[1] & 0x3Fu) << 6) + (b[2] & 0x3Fu);
      if (cp >= 0xD800 && cp <= 0xDFFF)
        Fail("u8char::ToCodePoint error: surrogate cannot be a code point (" + RawBytes(*this) + ")");
      if (cp < 0x800) Fail("u8char::ToCodePoint error: overlong encoding (" + RawBytes(*this) + ")");
      return cp;
    case 4:
      cp = ((b[0] & 0x07u) << 18) + ((b[1] & 0x3Fu) << 12) + ((b[2] & 0x3Fu) << 6) + (b[3] & 0x3Fu);
      if (cp > 0x10FFFF)
        Fail("u8char::ToCodePoint error: a code point cannot exceed max value(0x10FFFF) (" + RawBytes(*this) + ")");
      if (cp < 0x10000) Fail("u8char::ToCodePoint error: overlong encoding (" + RawBytes(*this) + ")");
      return cp;
    default:
      Fail("u8char::ToCodePoint error: invalid utf8 character (" +
           std::string(b ? reinterpret_cast<const char*>(b) : "", b ? 1 : 0) + ")");
  }
}

void utf8::Parse(const char* bytes, size_t length) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes);
  size_t pos = 0;
  while (pos < length) {
    const uint32_t n = LengthFromLead(in[pos]);
    bool ok = n != 0 && pos + n <= length;
    for (uint32_t k = 1; ok && k < n; ++k) ok = (in[pos + k] & 0xC0) == 0x80;
    if (!ok) Fail("utf8::Parse error: invalid utf8 character encountered at position " + std::to_string(pos));
    code_points.push_back(u8char{n, in + pos}.ToCodePoint());
    pos += n;
  }
}

void utf8::AddCodePoint(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    if (cp >= 0xD800 && cp <= 0xDFFF) Fail("utf8::AddCodePoint error: surrogate cannot be a code point");
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp <= 0x10FFFF) {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    Fail("utf8::AddCodePoint error: a code point value (" + std::to_string(cp) + ") exceeded max value(0x10FFFF)");
  }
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
  if (cp == 0x98) return static_cast<char>(0x98);
  const int b = platform::UnicodeToCp1251(static_cast<char32_t>(cp));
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
  if (!text) return {};
  const size_t n = std::strlen(text);
  try {
    utf8 out;
    out.code_points = cp1251(text, n).code_points;
    return out.ToString();
  } catch (const std::exception&) {
    return std::string(text, n);
  }
}

std::string Utf8ToWin1251(const char* text) {
  if (!text) return {};
  const size_t n = std::strlen(text);
  try {
    cp1251 out;
    out.code_points = utf8(text, n).code_points;
    return out.ToString();
  } catch (const std::exception&) {
    return std::string(text, n);
  }
}

namespace {

bool IsValidUtf8(std::string_view text) {
  try {
    utf8(text.data(), text.size());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string Win1251BytesToUtf8(std::string_view text) {
  utf8 out;
  out.code_points = cp1251(text.data(), text.size()).code_points;
  return out.ToString();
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
  if (IsAscii(text)) return std::string(text);
  if (IsUsAsciiCharset(charset)) return IsValidUtf8(text) ? std::string(text) : Win1251BytesToUtf8(text);
  if (EqualsNoCase(charset, "utf-8")) return IsValidUtf8(text) ? std::optional<std::string>(text) : std::nullopt;
  if (IsWin1251Charset(charset)) return Win1251BytesToUtf8(text);
  if (IsKoi8rCharset(charset)) return Win1251BytesToUtf8(platform::Koi8rToCp1251(text));
  return platform::SystemCharsetToUtf8(text, std::string(charset));
}

std::optional<std::string> Utf8ToWin1251Exactly(std::string_view text) {
  try {
    cp1251 out;
    out.code_points = utf8(text.data(), text.size()).code_points;
    return out.ToString();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace stz::message
