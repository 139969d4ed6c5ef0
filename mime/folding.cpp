/*
 * Folds a header value onto continuation lines by word length, and removes line breaks that are
 * not folds.
 */
#include "mime/folding.h"

#include "mime/char_classes.h"

namespace stz::mime {
namespace {

constexpr size_t kFoldAt = 76;

// Needs CR, LF and a blank after them, so a CRLF at the very end of the text is not a fold.
bool IsFoldAt(const char* d, size_t n, size_t i) {
  return d[i] == '\r' && i + 2 < n && d[i + 1] == '\n' && (d[i + 2] == ' ' || d[i + 2] == '\t');
}

}  // namespace

MimeString FoldText(const MimeString& text, size_t first_line_offset) {
  MimeString out;
  out.Reserve(text.Length() + text.Length() / 32 + 8);
  const char* d = text.Data();
  size_t n = text.Length();
  size_t offset = first_line_offset;
  size_t line = 0;
  bool empty = true;
  for (size_t i = 0; i < n;) {
    while (i < n && IsWhiteChar(d[i])) ++i;
    size_t start = i;
    while (i < n && !IsWhiteChar(d[i])) ++i;
    size_t len = i - start;
    if (len == 0) break;
    if (empty) {
      empty = false;
    } else if (offset + line + len + 1 >= kFoldAt) {
      out.Append("\r\n ", 3);
      offset = 0;
      line = 0;
    } else {
      out += ' ';
      ++line;
    }
    out.Append(d + start, len);
    line += len;
  }
  return out;
}

MimeString WithoutBareLineBreaks(const MimeString& text) {
  const char* d = text.Data();
  const size_t n = text.Length();
  size_t i = text.FindFirstOf("\r\n");
  while (i != MimeString::npos && IsFoldAt(d, n, i)) i = text.FindFirstOf("\r\n", i + 2);
  if (i == MimeString::npos) return text;
  MimeString out;
  out.Reserve(n);
  out.Append(d, i);
  for (; i < n; ++i) {
    if (IsFoldAt(d, n, i)) {
      // Copies CR and LF and steps past the LF; the blank is copied on the next pass.
      out.Append(d + i, 2);
      ++i;
    } else if (d[i] != '\r' && d[i] != '\n') {
      out += d[i];
    }
  }
  return out;
}

}  // namespace stz::mime
