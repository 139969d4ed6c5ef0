/*
 * Two in-place fix-ups of header texts. Cyrillic re-encodes KOI8-R text to windows-1251 through a
 * separate std::string, which is why src and dest may alias. Trim keeps the first quoted string.
 */
#include "message/text_fixups.h"

#include <string>

#include "platform/os/no_case.h"
#include "platform/os/codepage.h"
#include "platform/qncom/dlog.h"
#include "zudovi/trace_scope.h"

namespace stz::message {
bool IsKoi8rCharset(std::string_view charset) {
  return EqualsNoCase(charset, "koi8-r") || EqualsNoCase(charset, "csKOI8R");
}

void Cyrillic(const mime::MimeString& src, mime::MimeString& dest, std::string_view charset) {
  TraceScope trace("Cyrillic");
  if (IsKoi8rCharset(charset)) {
    const std::string converted = platform::Koi8rToCp1251(src.ToStdString());
    dest.Assign(converted.data(), converted.size());
    const std::string charset_text(charset);
    dlog("aDestStr: %s; charset: %s", dest.CStr(), charset_text.c_str());
  }
}

void Trim(const mime::MimeString& src, mime::MimeString& dest) {
  TraceScope trace("Trim");
  if (src[0] == '"' && !src.IsEmpty()) {
    const size_t close = src.Find('"', 1);
    // The length close - 1 is the text between the quotes. For "\"Ann\" x", close is 4 and dest
    // becomes "Ann".
    dest = src.SubString(1, close == mime::MimeString::npos ? mime::MimeString::npos : close - 1);
    dlog("aDestStr: %s", dest.CStr());
  }
}

}  // namespace stz::message
