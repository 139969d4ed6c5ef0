// Hex text of bytes (two lower-case digits per byte). Stateless, thread-safe.
#pragma once

#include <cstddef>

namespace stz::mime {

// Writes 2 * n characters. Returns 0, or -1 for a null or too small buffer.
int HexOfBytes(const void* in, size_t n, char* out, size_t cap, size_t* out_len);

}  // namespace stz::mime
