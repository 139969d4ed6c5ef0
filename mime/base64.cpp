#include "mime/base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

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

// Two output characters per 12 input bits: half the lookups of one per
// six bits.
constexpr std::array<uint16_t, 4096> MakePairTable() {
  std::array<uint16_t, 4096> t{};
  for (int v = 0; v < 4096; ++v) {
    auto hi = static_cast<uint8_t>(kAlphabet[v >> 6]);
    auto lo = static_cast<uint8_t>(kAlphabet[v & 63]);
    // Stored in memory order: first character at the lower address.
    t[v] = std::endian::native == std::endian::little ? static_cast<uint16_t>(hi | lo << 8)
                                                      : static_cast<uint16_t>(hi << 8 | lo);
  }
  return t;
}
constexpr auto kPairs = MakePairTable();

inline char* PutGroup(const uint8_t* p, char* o) {
  uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  std::memcpy(o, &kPairs[v >> 12], 2);
  std::memcpy(o + 2, &kPairs[v & 0xFFF], 2);
  return o + 4;
}

// Six bytes make eight characters from one 64-bit load; it reads eight
// bytes, so two more must be readable past the six.
inline char* PutSix(const uint8_t* p, char* o) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  const uint64_t a = kPairs[v >> 52], b = kPairs[(v >> 40) & 0xFFF];
  const uint64_t c = kPairs[(v >> 28) & 0xFFF], d = kPairs[(v >> 16) & 0xFFF];
  // One store of the four pairs, the first pair at the lowest address.
  const uint64_t chars = std::endian::native == std::endian::little ? a | b << 16 | c << 32 | d << 48
                                                                    : a << 48 | b << 32 | c << 16 | d;
  std::memcpy(o, &chars, 8);
  return o + 8;
}

// Whole groups of [p, end), six bytes at a time while eight are readable.
inline char* PutGroups(const uint8_t* p, const uint8_t* end, char* o) {
  for (; end - p >= 8; p += 6) o = PutSix(p, o);
  for (; p < end; p += 3) o = PutGroup(p, o);
  return o;
}

#if defined(__x86_64__)
// Twelve bytes make sixteen characters in SSSE3 registers: the bytes are
// spread so that each 32-bit lane holds one group, its four 6-bit values are
// moved to the low bits of four bytes, and each value is turned into its
// character by adding the offset of its alphabet range.
__attribute__((target("ssse3"))) inline char* PutTwelve(const uint8_t* p, char* o) {
  __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  in = _mm_shuffle_epi8(in, _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
  const __m128i high = _mm_mulhi_epu16(_mm_and_si128(in, _mm_set1_epi32(0x0FC0FC00)), _mm_set1_epi32(0x04000040));
  const __m128i low = _mm_mullo_epi16(_mm_and_si128(in, _mm_set1_epi32(0x003F03F0)), _mm_set1_epi32(0x01000010));
  const __m128i values = _mm_or_si128(high, low);
  // Range of each value: 13 for 'A'-'Z', 0 for 'a'-'z', 1..10 for the
  // digits, 11 for '+', 12 for '/'; then the offset of that range.
  __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
  range = _mm_or_si128(range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), values), _mm_set1_epi8(13)));
  const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                        '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_add_epi8(values, _mm_shuffle_epi8(offsets, range)));
  return o + 16;
}

// PutGroups with twelve bytes at a time while sixteen are readable.
__attribute__((target("ssse3"))) char* PutGroupsSsse3(const uint8_t* p, const uint8_t* end, char* o) {
  for (; end - p >= 16; p += 12) o = PutTwelve(p, o);
  return PutGroups(p, end, o);
}

// Whole lines of 57 bytes with their CRLF while 61 bytes are readable (the
// last step loads four past the line); returns where the input stopped.
// Five steps of twelve make a line: the fifth starts at byte 45 and writes
// again the four characters of bytes 45 to 47, identical ones.
__attribute__((target("ssse3"))) const uint8_t* PutLinesSsse3(const uint8_t* p, const uint8_t* end, char** out) {
  char* o = *out;
  for (; end - p >= 61; p += 57) {
    PutTwelve(p, o);
    PutTwelve(p + 12, o + 16);
    PutTwelve(p + 24, o + 32);
    PutTwelve(p + 36, o + 48);
    PutTwelve(p + 45, o + 60);
    o[76] = '\r';
    o[77] = '\n';
    o += 78;
  }
  *out = o;
  return p;
}
#endif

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

using GroupWriter = char* (*)(const uint8_t* p, const uint8_t* end, char* o);
using LineWriter = const uint8_t* (*)(const uint8_t* p, const uint8_t* end, char** o);

const uint8_t* NoLines(const uint8_t* p, const uint8_t*, char**) { return p; }

template <GroupWriter kPutGroups, LineWriter kPutLines>
int EncodeWith(const void* in, size_t n, char* out, size_t cap, size_t* out_len, bool breaks) {
  if (out_len) *out_len = 0;
  size_t need = breaks ? Base64EncodedSize(n) : Base64EncodedSizeNoBreaks(n);
  if ((!in && n) || !out || cap < need) return -1;
  const auto* p = static_cast<const uint8_t*>(in);
  const uint8_t* full_end = p + (n - n % 3);
  char* o = out;
  if (breaks) {
    // Whole lines of 57 bytes, then what is left.
    constexpr size_t kLineBytes = kGroupsPerLine * 3;
    p = kPutLines(p, full_end, &o);
    while (static_cast<size_t>(full_end - p) >= kLineBytes) {
      o = kPutGroups(p, p + kLineBytes, o);
      p += kLineBytes;
      *o++ = '\r';
      *o++ = '\n';
    }
  }
  o = kPutGroups(p, full_end, o);
  p = full_end;
  if (n % 3) o = PutTail(p, n % 3, o);
  if (breaks) {
    *o++ = '\r';
    *o++ = '\n';
  }
  if (out_len) *out_len = static_cast<size_t>(o - out);
  return 0;
}

int Encode(const void* in, size_t n, char* out, size_t cap, size_t* out_len, bool breaks) {
#if defined(__x86_64__)
  static const bool kSsse3 = __builtin_cpu_supports("ssse3");
  if (kSsse3) return EncodeWith<PutGroupsSsse3, PutLinesSsse3>(in, n, out, cap, out_len, breaks);
#endif
  return EncodeWith<PutGroups, NoLines>(in, n, out, cap, out_len, breaks);
}

}  // namespace

size_t Base64EncodedSizeNoBreaks(size_t n) { return (n + 2) / 3 * 4; }

size_t Base64EncodedSize(size_t n) {
  // A CRLF after every line of 57 whole bytes, and one at the end.
  return Base64EncodedSizeNoBreaks(n) + n / (kGroupsPerLine * 3) * 2 + 2;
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
    // Fast path: four alphabet characters make three bytes.
    if (have == 0) {
      while (end - p >= 4 && o_end - o >= 3) {
        uint8_t a = kDecode[p[0]], b = kDecode[p[1]], c = kDecode[p[2]], d = kDecode[p[3]];
        if ((a | b | c | d) & 0xC0) break;
        uint32_t v = uint32_t{a} << 18 | uint32_t{b} << 12 | uint32_t{c} << 6 | d;
        o[0] = static_cast<char>(v >> 16);
        o[1] = static_cast<char>(v >> 8);
        o[2] = static_cast<char>(v);
        o += 3;
        p += 4;
      }
      if (p >= end) break;
    }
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
    // '=': the data ends here.
    break;
  }
  // A last group of two or three characters makes one or two bytes, with
  // or without its padding (writers that drop the '=' are common).
  if (have == 2 || have == 3) {
    const size_t bytes = static_cast<size_t>(have - 1);
    if (static_cast<size_t>(o_end - o) < bytes) {
      result = -1;
    } else {
      acc <<= 6 * (4 - have);
      *o++ = static_cast<char>(acc >> 16);
      if (bytes == 2) *o++ = static_cast<char>(acc >> 8);
    }
  }
  if (out_len) *out_len = static_cast<size_t>(o - out);
  return result;
}

}  // namespace stz::mime
