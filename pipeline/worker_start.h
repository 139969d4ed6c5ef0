// The start of a worker thread as the exports give it to connectors.
#pragma once

#include <cstdint>

namespace stz::pipeline {

// Runs routine on a detached thread and writes its nonzero id into
// *thread. When no thread can be started: *thread = 0xFFFFFFFF, an event
// naming starter, and kStatusFailed.
int32_t StartWorker(void (*routine)(), const char* starter, uint32_t* thread);

}  // namespace stz::pipeline
