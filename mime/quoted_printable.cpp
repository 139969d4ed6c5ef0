/*
 * Encodes bytes as quoted-printable and decodes them back. The encoder keeps CRLF pairs as hard
 * line breaks and tracks in `line` how many characters the current output line holds. It adds a
 * soft break "=\r\n" once a line reaches 73 characters, unless the input ends there or a CRLF
 * follows. The decoder works one LF-ended line at a time: it drops trailing blanks, treats a final
 * '=' as a soft break and turns hard breaks into CRLF. It stops with -1 when a line might not fit.
 */
#include "mime/quoted_printable.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "mime/hex_digits.h"

namespace stz::mime {
namespace {

constexpr size_t kSoftBreakAt = 73;

constexpr std::array<bool, 256> MakeLiteralTable() {
  std::array<bool, 256> t{};
  for (int c = 33; c <= 126; ++c) t[c] = c != '=';
  return t;
}
constexpr auto kLiteral = MakeLiteralTable();

inline bool IsCrlfAt(const uint8_t* p, const uint8_t* end) {
  return end - p >= 2 && p[0] == '\r' && p[1] == '\n';
}

}  // namespace

// For example, n = 100 gives 300 + (300 / 73 + 1) * 3 = 300 + 15 = 315.
size_t QuotedPrintableEncodedMaxSize(size_t n) {
  // Three characters per byte, plus a soft break per 73 characters written.
  return 3 * n + (3 * n / kSoftBreakAt + 1) * 3;
}

// A lone LF in the input becomes CRLF, so the output can be twice as long as the input.
size_t QuotedPrintableDecodedMaxSize(size_t n) { return 2 * n + 2; }

int EncodeQuotedPrintable(const void* in, size_t n, char* out, size_t cap, size_t* out_len) {
  if (out_len) *out_len = 0;
  if ((!in && n) || !out || cap < QuotedPrintableEncodedMaxSize(n)) return -1;
  const auto* p = static_cast<const uint8_t*>(in);
  const uint8_t* end = p + n;
  char* o = out;
  size_t line = 0;  // characters on the current output line
  while (p < end) {
    uint8_t c = *p;
    // Only a full CRLF is a hard break; a lone CR or LF is not a literal byte, so it is escaped
    // below.
    if (c == '\r' && IsCrlfAt(p, end)) {
      *o++ = '\r';
      *o++ = '\n';
      p += 2;
      line = 0;
      continue;
    }
    // A '.' or 'F' at the start of a line skips the fast run, so the byte-by-byte path below can
    // escape a leading '.' or the 'F' of "From ".
    if (kLiteral[c] && !(line == 0 && (c == '.' || c == 'F'))) {
      // A run of bytes written as they are, up to the soft-break length.
      const uint8_t* q = p;
      // The run stops where the line would pass 73 characters. With `line` at 70, at most 3 bytes
      // are copied.
      size_t room = line < kSoftBreakAt ? kSoftBreakAt - line : 1;
      const uint8_t* limit = p + (room < static_cast<size_t>(end - p) ? room : static_cast<size_t>(end - p));
      while (q < limit && kLiteral[*q]) ++q;
      std::memcpy(o, p, static_cast<size_t>(q - p));
      o += q - p;
      line += static_cast<size_t>(q - p);
      p = q;
      // For example, 80 literal bytes give 73 bytes, "=\r\n", then the other 7.
      if (line >= kSoftBreakAt && p < end && !IsCrlfAt(p, end)) {
        *o++ = '=';
        *o++ = '\r';
        *o++ = '\n';
        line = 0;
      }
      continue;
    }
    char* before = o;
    if (line == 0 && (c == '.' || (c == 'F' && end - p >= 5 && std::memcmp(p, "From ", 5) == 0))) {
      o = PutHexEscape(c, o);
    } else if (kLiteral[c]) {
      *o++ = static_cast<char>(c);
    } else if (c == ' ' && p + 1 != end && !IsCrlfAt(p + 1, end)) {
      *o++ = ' ';
    } else {
      o = PutHexEscape(c, o);
    }
    ++p;
    // The line width is measured from the bytes actually written, so an escape counts in full. A
    // line can therefore run past 73 before its soft break.
    line += static_cast<size_t>(o - before);
    if (line >= kSoftBreakAt && p < end && !IsCrlfAt(p, end)) {
      *o++ = '=';
      *o++ = '\r';
      *o++ = '\n';
      line = 0;
    }
  }
  if (out_len) *out_len = static_cast<size_t>(o - out);
  return 0;
}

int DecodeQuotedPrintable(const void* in, size_t n, char* out, size_t cap, size_t* out_len) {
  if (out_len) *out_len = 0;
  if ((!in && n) || !out) return -1;
  const auto* p = static_cast<const uint8_t*>(in);
  // Input stops at the first NUL byte.
  if (const void* nul = std::memchr(p, 0, n)) n = static_cast<size_t>(static_cast<const uint8_t*>(nul) - p);
  const uint8_t* end = p + n;
  char* o = out;
  char* o_end = out + cap;
  int result = 0;
  while (p < end) {
    const auto* lf = static_cast<const uint8_t*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const uint8_t* line_end = lf ? lf : end;
    const uint8_t* next = lf ? lf + 1 : end;
    while (line_end > p && (line_end[-1] == ' ' || line_end[-1] == '\t' || line_end[-1] == '\r'))
      --line_end;
    // A line ending in '=' after its trailing blanks are stripped is a soft break, so no CRLF is
    // written for it.
    bool soft = line_end > p && line_end[-1] == '=';
    if (soft) --line_end;
    // Each input byte yields at most one output byte, plus CRLF.
    if (static_cast<size_t>(o_end - o) < static_cast<size_t>(line_end - p) + 2) {
      result = -1;
      break;
    }
    while (p < line_end) {
      // Copy up to the next '=' in one pass.
      const auto* eq = static_cast<const uint8_t*>(std::memchr(p, '=', static_cast<size_t>(line_end - p)));
      const uint8_t* run_end = eq ? eq : line_end;
      for (; p < run_end; ++p) *o++ = static_cast<char>(*p & 0x7F);
      if (p == line_end) break;
      ++p;  // the '='
      // Hex is accepted in either case here, unlike the Q decoder. With fewer than two bytes left
      // before the line end, the escape is bad.
      uint8_t hi = line_end - p >= 2 ? kHexValueAnyCase[p[0]] : 0xFF;
      uint8_t lo = line_end - p >= 2 ? kHexValueAnyCase[p[1]] : 0xFF;
      // For a bad escape the '=' is written as it is, and decoding goes on with the byte after it.
      if (hi == 0xFF || lo == 0xFF) {
        *o++ = '=';
        result = -1;
        continue;
      }
      *o++ = static_cast<char>((hi << 4) | lo);
      p += 2;
    }
    // A last line without an LF gets no CRLF, so the output ends as the input does.
    if (lf && !soft) {
      *o++ = '\r';
      *o++ = '\n';
    }
    p = next;
  }
  if (out_len) *out_len = static_cast<size_t>(o - out);
  return result;
}

}  // namespace stz::mime
