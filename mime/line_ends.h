// Line-end normalisation over byte ranges. Stateless, thread-safe.
#pragma once

#include <cstddef>

namespace stz::mime {

size_t CrlfMaxSize(size_t n);

// Every lone LF and lone CR becomes CRLF; CRLF stays. Returns 0, or -1 for
// a null or too small buffer; *out_len gets the bytes written.
int ConvertToCrlf(const void* in, size_t n, char* out, size_t cap, size_t* out_len);

}  // namespace stz::mime
