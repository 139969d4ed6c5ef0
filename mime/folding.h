// Folding of long header texts onto continuation lines. Stateless.
#pragma once

#include <cstddef>

#include "mime/mime_string.h"

namespace stz::mime {

// Splits `text` into words at blanks and line ends and joins them with one
// space, breaking the line with "\r\n " before a word that would make
// first_line_offset (first line only) + line + word + 1 reach 76. Runs of
// white space thus become one space or one line break.
MimeString FoldText(const MimeString& text, size_t first_line_offset);

// The text without every CR and LF that is not part of a fold (CR LF and a
// blank after it), so that a field value can neither end its field early
// nor start another. The text itself when it has none.
MimeString WithoutBareLineBreaks(const MimeString& text);

}  // namespace stz::mime
