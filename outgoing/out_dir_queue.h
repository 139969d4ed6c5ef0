// The outgoing worker: pass after pass it sends every message the store
// holds into the outgoing folder, pausing "OutTimeCheck" seconds between
// passes, until the stop counter is raised.
#pragma once

#include <cstdint>

#include "pipeline/pmstruc.h"

namespace stz::outgoing {

// The thread routine of ZUDOVI_StartOutDir. Never throws.
void OutDirQueue();

// One pass over pm (engine handle and store context set): configuration
// copy, revocation check, flag sets, then every waiting message. 0, or the
// negative status of the flag reading.
int32_t PrepareOutgoingMail(pmstruc* pm);

// Starts OutDirQueue on a thread of its own; 0, or kStatusFailed (reported)
// with *thread 0xFFFFFFFF.
int32_t StartOutDir(uint32_t* thread);

}  // namespace stz::outgoing
