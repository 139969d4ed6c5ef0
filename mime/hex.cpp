/*
 * Writes bytes as lower-case hex, high nibble first.
 */
#include "mime/hex.h"

#include <cstdint>

#include "mime/hex_digits.h"

namespace stz::mime {

int HexOfBytes(const void* in, size_t n, char* out, size_t cap, size_t* out_len) {
  if (out_len) *out_len = 0;
  // Comparing cap / 2 avoids overflow in 2 * n; for example, cap 5 with n 3 fails because 2 < 3.
  if ((!in && n) || !out || cap / 2 < n) return -1;
  const auto* p = static_cast<const uint8_t*>(in);
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kHexLower[p[i] >> 4];
    out[2 * i + 1] = kHexLower[p[i] & 15];
  }
  if (out_len) *out_len = 2 * n;
  return 0;
}

}  // namespace stz::mime
