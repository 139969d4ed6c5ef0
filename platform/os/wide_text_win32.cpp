/*
 * Converts between UTF-8 and UTF-16 with the Windows code-page calls, each in two passes: one
 * measures the result and one writes it.
 */
#include "platform/os/wide_text.h"

#include <windows.h>

namespace stz::platform {

bool Utf8ToWide(std::string_view text, std::wstring* out) {
  out->clear();
  // A zero-length input makes the Windows call fail, so empty text returns early as success.
  if (text.empty()) return true;
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
  // Invalid UTF-8 makes the measuring call return 0 because of MB_ERR_INVALID_CHARS.
  if (n <= 0) return false;
  out->resize(static_cast<size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out->data(), n);
  return true;
}

std::string WideToUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
  // A failed conversion also returns an empty string, the same as empty input.
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace stz::platform
