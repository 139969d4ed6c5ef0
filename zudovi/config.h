// The process-wide configuration record (guarded by the library lock).
#pragma once

#include "stzudovi.h"

namespace stz {
// A copy of the record as ZUDOVI_ConfigLoadParams left it, for code inside
// the library (ZUDOVI_ConfigGetParams gives the same to callers).
GwParams ConfigSnapshot();
// The library's own record; tests clear it between cases.
GwParams& ParamsForTesting();
// Empties the record, as it is at load: the next use of the library loads
// its own configuration.
void ForgetParams();
}  // namespace stz
