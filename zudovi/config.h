// The process-wide configuration record (guarded by the library lock).
#pragma once

#include "stzudovi.h"

namespace stz {
// The library's own record; tests clear it between cases.
GwParams& ParamsForTesting();
}  // namespace stz
