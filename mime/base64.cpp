#include "mime/base64.h"

#include <array>
#include <cstdint>

namespace stz::mime {
namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kGroupsPerLine = 19;  // 76 characters

// Decoding table: 0..63 alphabet value, kSkip for line ends and blanks,
// kPad for '=', kBad for everything else.
constexpr uint8_t kSkip = 0x80, kPad = 0x81, kBad = 0x82;
constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kBad;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  t['\r'] = t['\n'] = t[' '] = t['\t'] = kSkip;
  t['='] = kPad;
  return t;
}
constexpr auto kDecode = MakeDecodeTable();

inline char* PutGroup(const uint8_t* p, char* o) {
  uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  o[0] = kAlphabet[v >> 18];
  o[1] = kAlphabet[(v >> 12) & 63];
  o[2] = kAlphabet[(v >> 6) & 63];
  o[3] = kAlphabet[v & 63];
  return o + 4;
}

// The last one or two bytes, padded.
inline char* PutTail(const uint8_t* p, size_t rest, char* o) {
  uint32_t v = uint32_t{p[0]} << 16;
  if (rest == 2) v |= uint32_t{p[1]} << 8;
  o[0] = kAlphabet[v >> 18];
  o[1] = kAlphabet[(v >> 12) & 63];
  o[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
  o[3] = '=';
  return o + 4;
}

int Encode(const void* in, size_t n, char* out, size_t cap, size_t* out_len, bool breaks) {
  if (out_len) *out_len = 0;
  size_t need = breaks ? Base64EncodedSize(n) : Base64EncodedSizeNoBreaks(n);
  if ((!in && n) || !out || cap < need) return -1;
  const auto* p = static_cast<const uint8_t*>(in);
  const uint8_t* full_end = p + (n - n % 3);
  char* o = out;
  size_t in_line = 0;
  while (p < full_end) {
    o = PutGroup(p, o);
    p += 3;
    if (breaks && ++in_line == kGroupsPerLine) {
      *o++ = '\r';
      *o++ = '\n';
      in_line = 0;
    }
  }
  if (n % 3) o = PutTail(p, n % 3, o);
  if (breaks) {
    *o++ = '\r';
    *o++ = '\n';
  }
  if (out_len) *out_len = static_cast<size_t>(o - out);
  return 0;
}

}  // namespace

size_t Base64EncodedSizeNoBreaks(size_t n) { return (n + 2) / 3 * 4; }

size_t Base64EncodedSize(size_t n) {
  size_t groups = (n + 2) / 3;
  return groups * 4 + groups / kGroupsPerLine * 2 + 2;
}

size_t Base64DecodedMaxSize(size_t n) { return n / 4 * 3 + 3; }

int EncodeBase64(const void* in, size_t n, char* out, size_t cap, size_t* out_len) {
  return Encode(in, n, out, cap, out_len, true);
}

int EncodeBase64NoBreaks(const void* in, size_t n, char* out, size_t cap, size_t* out_len) {
  return Encode(in, n, out, cap, out_len, false);
}

int DecodeBase64(const void* in, size_t n, char* out, size_t cap, size_t* out_len) {
  if (out_len) *out_len = 0;
  if ((!in && n) || !out) return -1;
  const auto* p = static_cast<const uint8_t*>(in);
  const uint8_t* end = p + n;
  char* o = out;
  char* o_end = out + cap;
  int result = 0;
  uint32_t acc = 0;
  int have = 0;  // characters in acc
  while (p < end) {
    uint8_t v = kDecode[*p++];
    if (v < 64) {
      acc = (acc << 6) | v;
      if (++have == 4) {
        if (o_end - o < 3) {
          result = -1;
          break;
        }
        o[0] = static_cast<char>(acc >> 16);
        o[1] = static_cast<char>(acc >> 8);
        o[2] = static_cast<char>(acc);
        o += 3;
        acc = 0;
        have = 0;
      }
      continue;
    }
    if (v == kSkip) continue;
    if (v == kBad) {
      result = -1;
      continue;
    }
    // '=': the data ends here. Count the padding that follows.
    int pads = 1;
    while (p < end && pads < 2) {
      uint8_t w = kDecode[*p];
      if (w == kSkip) {
        ++p;
      } else if (w == kPad) {
        ++p;
        ++pads;
      } else {
        break;
      }
    }
    size_t bytes = (have == 2 && pads == 2) ? 1 : (have == 3) ? 2 : 0;
    if (bytes) {
      if (static_cast<size_t>(o_end - o) < bytes) {
        result = -1;
      } else {
        acc <<= 6 * (4 - have);
        *o++ = static_cast<char>(acc >> 16);
        if (bytes == 2) *o++ = static_cast<char>(acc >> 8);
      }
    }
    have = 0;
    break;
  }
  if (out_len) *out_len = static_cast<size_t>(o - out);
  return result;
}

}  // namespace stz::mime
