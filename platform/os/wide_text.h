// UTF-8 and the UTF-16 of the Windows wide-character calls.
#pragma once

#include <string>
#include <string_view>

namespace stz::platform {

// The UTF-16 of a UTF-8 text; false when the text is not valid UTF-8.
bool Utf8ToWide(std::string_view text, std::wstring* out);
// The UTF-8 of a UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string WideToUtf8(std::wstring_view text);

}  // namespace stz::platform
