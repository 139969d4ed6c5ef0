// Quoted-printable transfer encoding of bodies over byte ranges. Stateless,
// thread-safe. Return values as for the Base64 functions: 0, or -1 for a
// null or too small buffer or a bad input; *out_len gets the bytes written.
#pragma once

#include <cstddef>

namespace stz::mime {

size_t QuotedPrintableEncodedMaxSize(size_t n);
size_t QuotedPrintableDecodedMaxSize(size_t n);

// CRLF pairs stay line ends; '=', controls, DEL, lone CR or LF and 8-bit
// bytes become =XX; a space at the end of a line becomes =20; a '.' or the
// F of "From " at the start of a line is escaped; lines are broken softly
// once they reach 73 characters.
int EncodeQuotedPrintable(const void* in, size_t n, char* out, size_t cap, size_t* out_len);

// Stops at the first NUL byte. Trailing blanks of each line are dropped, a
// final '=' joins the line to the next, every LF-ended line ends with CRLF.
// Literal 8-bit bytes lose their top bit (they are not valid here); bytes
// written as =XX are kept whole. A bad '=' sequence is kept as it stands and
// the result is -1.
int DecodeQuotedPrintable(const void* in, size_t n, char* out, size_t cap, size_t* out_len);

}  // namespace stz::mime
