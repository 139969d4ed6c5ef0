// Starting the library's worker threads. A thread runs detached: nobody
// joins it; it ends by returning, and then runs its thread-end cleanups.
#pragma once

#include <cstdint>
#include <functional>

namespace stz::platform {

// Starts body on a new detached thread. On success returns 0 and writes a
// nonzero id of the thread (unique in the process) into *id; on failure
// returns a Windows error code (8 when the system has no room for it) and
// leaves *id alone.
uint32_t StartDetachedThread(std::function<void()> body, uint32_t* id);

}  // namespace stz::platform
