/*
 * Keeps one error code per thread; a new thread starts at 0.
 */
#include "platform/os/last_error.h"

namespace stz::platform {
namespace {
thread_local uint32_t t_last_error = 0;
}
void SetLastError(uint32_t code) { t_last_error = code; }
uint32_t GetLastError() { return t_last_error; }
}  // namespace stz::platform
