/*
 * Converts byte ranges to and from the Q form used inside encoded words in header fields. Both
 * encoders run one routine and differ only in what a space becomes. Compile-time tables pick out
 * the bytes that pass unchanged; the decode table adds the bytes 160..255 to the encode table.
 * Each call checks its output capacity once, up front, so the loops write without further bounds
 * checks.
 */
#include "mime/q_encoding.h"

#include <array>
#include <cstdint>

#include "mime/hex_digits.h"

namespace stz::mime {
namespace {

// Bytes written as they are: 33..126 without '=', '?' and '_'.
constexpr std::array<bool, 256> MakeEncodeLiteral() {
  // The table starts all false, so every byte outside 33..126 is escaped.
  std::array<bool, 256> t{};
  for (int c = 33; c <= 126; ++c) t[c] = c != '=' && c != '?' && c != '_';
  return t;
}
constexpr auto kEncodeLiteral = MakeEncodeLiteral();

// Bytes a decoder passes through: the same plus 160..255.
constexpr std::array<bool, 256> MakeDecodeLiteral() {
  auto t = MakeEncodeLiteral();
  for (int c = 160; c <= 255; ++c) t[c] = true;
  return t;
}
constexpr auto kDecodeLiteral = MakeDecodeLiteral();

int Encode(const void* in, size_t n, char* out, size_t cap, size_t* out_len, char space) {
  if (out_len) *out_len = 0;
  // A null input is allowed only when n is 0.
  if ((!in && n) || !out || cap < QEncodedMaxSize(n)) return -1;
  const auto* p = static_cast<const uint8_t*>(in);
  const uint8_t* end = p + n;
  char* o = out;
  for (; p < end; ++p) {
    uint8_t c = *p;
    if (kEncodeLiteral[c]) {
      *o++ = static_cast<char>(c);
    } else if (c == ' ') {
      *o++ = space;
    } else {
      o = PutHexEscape(c, o);
    }
  }
  if (out_len) *out_len = static_cast<size_t>(o - out);
  return 0;
}

}  // namespace

// The worst case is every byte written as a three-character escape.
size_t QEncodedMaxSize(size_t n) { return 3 * n; }

int EncodeQ(const void* in, size_t n, char* out, size_t cap, size_t* out_len) {
  return Encode(in, n, out, cap, out_len, '_');
}

int EncodeQKeepSpaces(const void* in, size_t n, char* out, size_t cap, size_t* out_len) {
  return Encode(in, n, out, cap, out_len, ' ');
}

int DecodeQ(const void* in, size_t n, char* out, size_t cap, size_t* out_len) {
  if (out_len) *out_len = 0;
  // The output is never longer than the input: an escape shrinks to one byte, and every other byte
  // gives one byte or none.
  if ((!in && n) || !out || cap < n) return -1;
  const auto* p = static_cast<const uint8_t*>(in);
  const uint8_t* end = p + n;
  char* o = out;
  int result = 0;
  while (p < end) {
    uint8_t c = *p++;
    if (kDecodeLiteral[c]) {
      *o++ = static_cast<char>(c);
    } else if (c == '_') {
      *o++ = ' ';
    } else if (c == '=') {
      // Only upper-case hex is taken, and two bytes must follow the '='. So "=3d" writes '=', sets
      // the result to -1 and then passes "3d" as literals.
      uint8_t hi = end - p >= 2 ? kHexValueUpper[p[0]] : 0xFF;
      uint8_t lo = end - p >= 2 ? kHexValueUpper[p[1]] : 0xFF;
      if (hi == 0xFF || lo == 0xFF) {
        *o++ = '=';
        result = -1;
      } else {
        *o++ = static_cast<char>((hi << 4) | lo);
        p += 2;
      }
    }
  }
  // A bad escape does not stop decoding; the whole output and its length are still reported, and
  // the result is -1.
  if (out_len) *out_len = static_cast<size_t>(o - out);
  return result;
}

}  // namespace stz::mime
