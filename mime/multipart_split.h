// Cutting a multipart body text at its boundary delimiters. The pieces
// share the text's buffer (no bytes are copied). Stateless, thread-safe.
#pragma once

#include <vector>

#include "mime/mime_string.h"

namespace stz::mime {

struct MultipartPieces {
  MimeString preamble;
  std::vector<MimeString> parts;
  MimeString epilogue;
};

// A delimiter is "--" + boundary at the start of the text or after an LF
// (the LF or CRLF in front belongs to it), optionally followed by "--"
// (closing), then only CR, spaces and tabs up to the LF that ends the line; a
// closing delimiter may also end the text. Returns false, with everything
// empty, when no delimiter occurs. Without a closing delimiter the last
// part runs to the end of the text.
bool SplitMultipart(const MimeString& text, const MimeString& boundary, MultipartPieces* out);

}  // namespace stz::mime
