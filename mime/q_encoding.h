// The Q form of encoded words in header fields, over byte ranges.
// Stateless, thread-safe. Return values as for the Base64 functions.
#pragma once

#include <cstddef>

namespace stz::mime {

size_t QEncodedMaxSize(size_t n);  // both encoders

// Printable bytes except '=', '?' and '_' pass; space becomes '_';
// everything else =XX.
int EncodeQ(const void* in, size_t n, char* out, size_t cap, size_t* out_len);
// The same, but a space stays a space (the attribute value form).
int EncodeQKeepSpaces(const void* in, size_t n, char* out, size_t cap, size_t* out_len);

// '_' becomes a space; =XX (upper-case hex) is decoded, a bad one is kept
// as '=' and the result is -1; printable bytes and 160..255 pass; blanks,
// controls, '?' and 127..159 are dropped.
int DecodeQ(const void* in, size_t n, char* out, size_t cap, size_t* out_len);

}  // namespace stz::mime
