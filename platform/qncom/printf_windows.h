// printf formatting with the sizes of the Windows callers: "l" is 32 bits
// there, so %ld / %lX take 32-bit values and "l" is dropped before the
// format reaches this platform's vsnprintf ("ll" stays). Thread-safe.
#pragma once

#include <cstdarg>
#include <string>

namespace stz::qncom {

std::string FormatWindowsStyle(const char* format, va_list args);

// vsnprintf into a string of any length.
std::string FormatV(const char* format, va_list args);

}  // namespace stz::qncom
