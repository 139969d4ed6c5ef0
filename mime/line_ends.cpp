/*
 * Rewrites text so that every line end is CRLF, copying the runs between line-end bytes in bulk.
 */
#include "mime/line_ends.h"

#include <cstdint>
#include <cstring>

namespace stz::mime {

size_t CrlfMaxSize(size_t n) { return 2 * n; }

int ConvertToCrlf(const void* in, size_t n, char* out, size_t cap, size_t* out_len) {
  if (out_len) *out_len = 0;
  // The output can be twice the input when every byte is a lone CR or LF; for example, "\n\n"
  // becomes four bytes.
  if ((!in && n) || !out || cap < CrlfMaxSize(n)) return -1;
  const auto* p = static_cast<const uint8_t*>(in);
  const uint8_t* end = p + n;
  char* o = out;
  while (p < end) {
    // Copy the run up to the next line-end byte in one go.
    const uint8_t* q = p;
    while (q < end && *q != '\r' && *q != '\n') ++q;
    std::memcpy(o, p, static_cast<size_t>(q - p));
    o += q - p;
    if (q == end) break;
    *o++ = '\r';
    *o++ = '\n';
    // "\r\n" consumes both bytes, while "\r\r" counts as two line ends.
    p = (*q == '\r' && q + 1 < end && q[1] == '\n') ? q + 2 : q + 1;
  }
  if (out_len) *out_len = static_cast<size_t>(o - out);
  return 0;
}

}  // namespace stz::mime
