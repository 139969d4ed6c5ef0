// Fix-ups of texts that come with a charset name or in quotes. Thread-safe;
// the strings themselves belong to the caller's thread.
#pragma once

#include <string_view>

#include "mime/mime_string.h"

namespace stz::message {

// For the charset "koi8-r" or "csKOI8R" (any case) dest becomes the
// windows-1251 form of src, byte for byte; for any other charset dest is
// left alone. src and dest may be the same string.
void Cyrillic(const mime::MimeString& src, mime::MimeString& dest, std::string_view charset);

// When src begins with a double quote, dest becomes the text after it up
// to the next double quote (or the end); otherwise dest is left alone.
void Trim(const mime::MimeString& src, mime::MimeString& dest);

bool IsKoi8rCharset(std::string_view charset);

}  // namespace stz::message
