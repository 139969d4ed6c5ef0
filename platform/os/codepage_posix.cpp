// Other character sets through the C library's iconv.
#include <iconv.h>

#include "platform/os/codepage.h"

namespace stz::platform {

std::optional<std::string> SystemCharsetToUtf8(std::string_view text, const std::string& charset) {
  if (!IsPlainCharsetName(charset)) return std::nullopt;
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* to = out.data();
  size_t to_left = out.size();
  // Four bytes of UTF-8 per input byte are enough for every single- and
  // multi-byte set; a set that needs more fails as invalid.
  const bool ok = iconv(cd, &in, &in_left, &to, &to_left) != static_cast<size_t>(-1) &&
                  iconv(cd, nullptr, nullptr, &to, &to_left) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - to_left);
  return out;
}

}  // namespace stz::platform
