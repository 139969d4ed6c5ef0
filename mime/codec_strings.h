// MimeString forms of the transfer codecs. Each returns the codec's result
// (0, or -1 for a bad input) and stores the output even when the input was
// bad. `out` may be the input string itself. One thread per string.
#pragma once

#include "mime/mime_string.h"

namespace stz::mime {

int EncodeBase64(const MimeString& in, MimeString* out);
int EncodeBase64NoBreaks(const MimeString& in, MimeString* out);
int DecodeBase64(const MimeString& in, MimeString* out);
int EncodeQuotedPrintable(const MimeString& in, MimeString* out);
int DecodeQuotedPrintable(const MimeString& in, MimeString* out);
int EncodeQ(const MimeString& in, MimeString* out);
int EncodeQKeepSpaces(const MimeString& in, MimeString* out);
int DecodeQ(const MimeString& in, MimeString* out);
int ConvertToCrlf(const MimeString& in, MimeString* out);
int HexOfBytes(const MimeString& in, MimeString* out);

// Shorthands that return the output alone, for callers that do not care
// whether the input was clean.
MimeString Base64Of(const MimeString& in);          // no line breaks
MimeString QEncodedOf(const MimeString& in);        // space as '_'
MimeString HexOf(const MimeString& in);

}  // namespace stz::mime
