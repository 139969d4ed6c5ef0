// The incoming worker: pass after pass it takes one queue file from In,
// processes it and files it into Trash (under its message hash) or In/Bad;
// while In is empty it keeps the housekeeping going. Runs until the stop
// counter is raised.
#pragma once

#include <cstdint>

namespace stz::incoming {

// The thread routine of ZUDOVI_StartInDir. Never throws.
void InDirQueue();

// Starts InDirQueue on a thread of its own; 0, or kStatusFailed (reported)
// with *thread 0xFFFFFFFF.
int32_t StartInDir(uint32_t* thread);

}  // namespace stz::incoming
