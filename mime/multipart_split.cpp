#include "mime/multipart_split.h"

#include <cstring>

namespace stz::mime {

namespace {

struct Delimiter {
  size_t begin;     // where the part before it ends (its LF or CRLF included)
  size_t line_end;  // just past the LF that ends the delimiter line
  bool closing;
};

// The first delimiter whose "--" stands at or after `from`.
bool FindDelimiter(const MimeString& text, const MimeString& boundary, size_t from, Delimiter* out) {
  const char* d = text.Data();
  const size_t n = text.Length();
  const size_t b = boundary.Length();
  size_t pos = from;
  while (pos < n) {
    // Candidates only at line starts: the start of the text or after an LF.
    if (pos != 0 && d[pos - 1] != '\n') {
      const void* lf = std::memchr(d + pos, '\n', n - pos);
      if (lf == nullptr) return false;
      pos = static_cast<const char*>(lf) - d + 1;
      continue;
    }
    if (n - pos >= b + 2 && d[pos] == '-' && d[pos + 1] == '-' &&
        std::memcmp(d + pos + 2, boundary.Data(), b) == 0) {
      size_t q = pos + 2 + b;
      const bool closing = q + 1 < n && d[q] == '-' && d[q + 1] == '-';
      if (closing) q += 2;
      // Transport padding: blanks and tabs may follow the boundary.
      while (q < n && (d[q] == '\r' || d[q] == ' ' || d[q] == '\t')) ++q;
      const bool line_ends = q < n && d[q] == '\n';
      if (line_ends || (closing && q == n)) {
        size_t begin = pos;
        if (pos > from && d[pos - 1] == '\n') {
          begin = pos - 1;
          if (begin > from && d[begin - 1] == '\r') --begin;
        }
        *out = {begin, line_ends ? q + 1 : n, closing};
        return true;
      }
    }
    ++pos;
  }
  return false;
}

}  // namespace

bool SplitMultipart(const MimeString& text, const MimeString& boundary, MultipartPieces* out) {
  out->preamble = MimeString();
  out->parts.clear();
  out->epilogue = MimeString();
  Delimiter current;
  if (!FindDelimiter(text, boundary, 0, &current)) return false;
  out->preamble = text.SubString(0, current.begin);
  while (!current.closing) {
    const size_t part_begin = current.line_end;
    Delimiter next;
    if (!FindDelimiter(text, boundary, part_begin, &next)) {
      out->parts.push_back(text.SubString(part_begin));
      return true;
    }
    out->parts.push_back(text.SubString(part_begin, next.begin - part_begin));
    current = next;
  }
  out->epilogue = text.SubString(current.line_end);
  return true;
}

}  // namespace stz::mime
