/*
 * Converts a printf format written for Windows callers into one this platform's vsnprintf reads
 * with the same argument sizes, then formats it into a std::string of any length.
 */
#include "platform/qncom/printf_windows.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace stz::qncom {

std::string FormatV(const char* format, va_list args) {
  char small[512];
  va_list copy;
  // Each vsnprintf pass gets its own va_copy, since a va_list consumed by the first pass cannot be
  // walked again for the second.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return "";
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::vector<char> big(static_cast<size_t>(n) + 1);
  va_copy(copy, args);
  std::vsnprintf(big.data(), big.size(), format, copy);
  va_end(copy);
  return std::string(big.data(), static_cast<size_t>(n));
}

std::string FormatWindowsStyle(const char* format, va_list args) {
  std::string fixed;
  for (const char* p = format; *p; ++p) {
    fixed += *p;
    if (*p != '%') continue;
    ++p;
    if (*p == '%') {
      fixed += '%';
      continue;
    }
    while (*p && std::strchr("-+ #0123456789.*", *p)) fixed += *p++;
    if (*p == 'l' && p[1] != 'l') ++p;  // a Windows long is 32 bits
    if (!*p) break;
    fixed += *p;
  }
  return FormatV(fixed.c_str(), args);
}

}  // namespace stz::qncom
