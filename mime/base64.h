// Base64 transfer encoding over byte ranges. Stateless, thread-safe.
// Every function returns 0 on success and -1 for a null buffer, an output
// buffer that is too small, or (decoding) a bad input; *out_len always
// receives the bytes written, so a caller may keep what was decoded.
#pragma once

#include <cstddef>

namespace stz::mime {

// Exact output size of EncodeBase64 (line breaks) and EncodeBase64NoBreaks.
size_t Base64EncodedSize(size_t n);
size_t Base64EncodedSizeNoBreaks(size_t n);
// An upper bound of DecodeBase64's output.
size_t Base64DecodedMaxSize(size_t n);

// Lines of 76 characters, each ended with CRLF; the output always ends
// with CRLF (an empty input gives just CRLF).
int EncodeBase64(const void* in, size_t n, char* out, size_t cap, size_t* out_len);
int EncodeBase64NoBreaks(const void* in, size_t n, char* out, size_t cap, size_t* out_len);

// Skips CR, LF, space and tab; any other byte outside the alphabet marks
// the input bad (it is skipped too). '=' ends the data. A last group of two
// or three characters gives one or two bytes, padded or not; a lone last
// character is dropped.
int DecodeBase64(const void* in, size_t n, char* out, size_t cap, size_t* out_len);

}  // namespace stz::mime
