// The calling thread's last system error code (what GetLastError gives on
// Windows). Set by the platform layer on failures; read by callers that
// report the error after a routine returned FALSE.
#pragma once

#include <cstdint>

namespace stz::platform {
void SetLastError(uint32_t code);
uint32_t GetLastError();
}  // namespace stz::platform
