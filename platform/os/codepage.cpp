/*
 * Converts between windows-1251, KOI8-R, UTF-8 and UTF-16LE text. Two 128-entry tables give the
 * Unicode of each byte from 0x80 to 0xFF. The reverse direction for windows-1251 uses a lazily
 * built array indexed by code point below U+0500, and a linear scan of the table for higher code
 * points. KOI8-R to windows-1251 is built once from both directions rather than written as a
 * table. DecodeUtf8 and AppendUtf8 handle one character each; every whole-string conversion loops
 * over them and advances by the length DecodeUtf8 reports.
 */
#include "platform/os/codepage.h"

#include <array>
#include <cctype>

namespace stz::platform {
namespace {

// Entry i is the code point of byte 0x80 + i; a zero entry marks a byte with no character, which
// Cp1251ToUnicode reports as 0.
constexpr std::array<char16_t, 128> kCp1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Entry i is the code point of KOI8-R byte 0x80 + i, read by Koi8rToUnicode and by the Koi8rTo1251
// table.
constexpr std::array<char16_t, 128> kKoi8r = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524,
    0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590,
    0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7,
    0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556,
    0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565,
    0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9,
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
};

// Reverse look-up of windows-1251, built once.
struct Reverse {
  // Entry c holds the windows-1251 byte of code point c, or -1 when there is none; code points of
  // 0x500 and above are left to the linear scan in UnicodeToCp1251.
  std::array<int16_t, 0x500> cyr{};  // U+0000..U+04FF
  Reverse() {
    cyr.fill(-1);
    // ASCII maps to itself, and zero table entries are skipped so that code point 0 keeps its
    // ASCII mapping.
    for (int i = 0; i < 128; ++i) cyr[i] = static_cast<int16_t>(i);
    for (int i = 0; i < 128; ++i)
      if (kCp1251[i] && kCp1251[i] < cyr.size()) cyr[kCp1251[i]] = static_cast<int16_t>(0x80 + i);
  }
};

const Reverse& ReverseTable() {
  // A function-local static is built on first use, and its initialisation is thread-safe, so
  // concurrent first calls build it once.
  static const Reverse r;
  return r;
}

// KOI8-R upper half to windows-1251, derived once from the Unicode tables.
struct Koi8rTo1251 {
  std::array<char, 128> bytes{};
  Koi8rTo1251() {
    for (int i = 0; i < 128; ++i) {
      // Each KOI8-R upper byte goes to Unicode and back out as windows-1251; byte 0xC1 uses entry
      // 0x41, and a character with no windows-1251 byte becomes '?'.
      const int b = UnicodeToCp1251(kKoi8r[i]);
      bytes[i] = b < 0 ? '?' : static_cast<char>(b);
    }
  }
};

}  // namespace

char32_t Cp1251ToUnicode(uint8_t b) { return b < 0x80 ? b : kCp1251[b - 0x80]; }

char32_t Koi8rToUnicode(uint8_t b) { return b < 0x80 ? b : kKoi8r[b - 0x80]; }

int UnicodeToCp1251(char32_t c) {
  // Below U+0500 the array answers directly; a higher code point is searched among the 128 table
  // entries and gives -1 when none matches.
  if (c < 0x500) return ReverseTable().cyr[c];
  for (int i = 0; i < 128; ++i)
    if (kCp1251[i] == c) return 0x80 + i;
  return -1;
}

Utf8Error DecodeUtf8(const unsigned char* b, size_t n, char32_t* code_point, size_t* length) {
  size_t len;
  char32_t c;
  // The lead byte fixes the length and its payload bits, and each continuation byte adds six bits.
  // Example: D0 B0 starts with c = 0x10, then (0x10 << 6) | 0x30 = 0x430, length 2.
  if (b[0] < 0x80) { c = b[0]; len = 1; }
  else if ((b[0] & 0xE0) == 0xC0) { c = b[0] & 0x1F; len = 2; }
  else if ((b[0] & 0xF0) == 0xE0) { c = b[0] & 0x0F; len = 3; }
  else if ((b[0] & 0xF8) == 0xF0) { c = b[0] & 0x07; len = 4; }
  else return Utf8Error::kInvalid;
  // A sequence cut off by the end of the input is invalid, so nothing is read past n.
  if (len > n) return Utf8Error::kInvalid;
  for (size_t k = 1; k < len; ++k) {
    if ((b[k] & 0xC0) != 0x80) return Utf8Error::kInvalid;
    c = (c << 6) | (b[k] & 0x3F);
  }
  *code_point = c;
  *length = len;
  // The code point and length are written before these checks, so a caller still learns how far an
  // overlong or out-of-range sequence reaches. kLeast is the smallest value each length may
  // encode: C0 80 decodes to 0, which is below 0x80, so it is overlong.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[len]) return Utf8Error::kOverlong;
  if (c >= 0xD800 && c <= 0xDFFF) return Utf8Error::kSurrogate;
  if (c > 0x10FFFF) return Utf8Error::kTooLarge;
  return Utf8Error::kNone;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Two-byte form: 0x430 gives 0xC0 | 0x10 = 0xD0, then 0x80 | 0x30 = 0xB0.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Cp1251ToUtf8(std::string_view text, BadBytes bad) {
  std::string out;
  // Each windows-1251 byte needs at most three UTF-8 bytes; two per byte is only the starting
  // reservation.
  out.reserve(text.size() * 2);
  for (unsigned char b : text) {
    const char32_t c = Cp1251ToUnicode(b);
    // A zero code point takes the else branch. With kKeepInput, byte 0x98 is written as U+0098,
    // which Utf8ToCp1251Exactly maps back to 0x98.
    if (c) AppendUtf8(out, c);
    else AppendUtf8(out, bad == BadBytes::kKeepInput ? char32_t{b} : U'?');
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // len is set by each DecodeUtf8 call, and the loop stops at the first result that is not kNone,
  // so an empty text counts as valid.
  for (size_t i = 0, len = 0; i < text.size(); i += len) {
    char32_t c = 0;
    if (DecodeUtf8(bytes + i, text.size() - i, &c, &len) != Utf8Error::kNone) return false;
  }
  return true;
}

std::optional<std::string> Utf8ToCp1251Exactly(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0, len = 0; i < text.size(); i += len) {
    char32_t c = 0;
    if (DecodeUtf8(bytes + i, text.size() - i, &c, &len) != Utf8Error::kNone) return std::nullopt;
    // U+0098 has no entry in the reverse lookup, so it is mapped to 0x98 here; this undoes
    // Cp1251ToUtf8 with kKeepInput.
    const int m = c == 0x98 ? 0x98 : UnicodeToCp1251(c);
    if (m < 0) return std::nullopt;
    out += static_cast<char>(m);
  }
  return out;
}

std::string Utf8ToCp1251(std::string_view text, BadBytes bad) {
  // kKeepInput is all or nothing: a single character that cannot be converted returns the whole
  // input as it came.
  if (bad == BadBytes::kKeepInput) return Utf8ToCp1251Exactly(text).value_or(std::string(text));
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    // len starts at 1 because a kInvalid result may leave it unset, and every failed decode
    // advances one byte. Example: C0 80 is overlong, so each of its two bytes becomes '?'.
    size_t len = 1;
    int m = -1;
    if (DecodeUtf8(bytes + i, text.size() - i, &c, &len) == Utf8Error::kNone)
      m = UnicodeToCp1251(c);
    else
      len = 1;
    out += m < 0 ? '?' : static_cast<char>(m);  // a character without a windows-1251 form is one '?'
    i += len;
  }
  return out;
}

std::string Utf16LeToCp1251(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() / 2);
  // The i + 1 < size bound drops an odd final byte.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Little-endian: the second byte is the high half, so bytes 30 04 give 0x0430.
    const char32_t c = static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8);
    // A low surrogate has a high byte from 0xDC to 0xDF, which is what the test on bytes[i + 3]
    // checks before skipping it.
    const bool high_surrogate = c >= 0xD800 && c < 0xDC00;
    // A pair stands for one character beyond the code page: one '?'.
    if (high_surrogate && i + 3 < bytes.size() && static_cast<uint8_t>(bytes[i + 3]) >= 0xDC &&
        static_cast<uint8_t>(bytes[i + 3]) < 0xE0)
      i += 2;
    const int m = UnicodeToCp1251(c);
    out += m < 0 ? '?' : static_cast<char>(m);  // surrogates have no byte either
  }
  return out;
}

// A character set name as mail labels them: letters, digits and a few
// marks. Anything else (a "//" option, a path) never reaches the converter.
bool IsPlainCharsetName(const std::string& charset) {
  // Empty names and names over 40 bytes are refused before any character is checked.
  if (charset.empty() || charset.size() > 40) return false;
  for (unsigned char c : charset)
    if (!std::isalnum(c) && c != '-' && c != '_' && c != '.' && c != ':' && c != '+') return false;
  return true;
}

std::string Koi8rToCp1251(std::string_view text) {
  // Built on the first call; static initialisation runs once even when first calls happen
  // concurrently.
  static const Koi8rTo1251 table;
  std::string out(text);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes below 0x80 are ASCII in both sets and stay as they are.
    if (b >= 0x80) c = table.bytes[b - 0x80];
  }
  return out;
}

}  // namespace stz::platform
