/*
 * Gets the executable's path from GetModuleFileNameW and returns it as UTF-8. While the result
 * fills the whole buffer, the buffer doubles from MAX_PATH, and the last try uses 33280
 * characters.
 */
#include <windows.h>

#include "platform/os/program_path.h"
#include "platform/os/wide_text.h"

namespace stz::platform {

bool ProgramPath(std::string* out) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return false;
    if (n < buf.size()) {
      *out = WideToUtf8(std::wstring_view(buf.data(), n));
      return true;
    }
    if (buf.size() >= 32768) return false;
    buf.resize(buf.size() * 2);
  }
}

}  // namespace stz::platform
