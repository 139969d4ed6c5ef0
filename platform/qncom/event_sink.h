// Where events end up: one line each in logs/events.log, and per thread
// the buffer of a unit of work (event modes) and the texts it recorded.
// Thread-safe; the per-thread parts belong to the calling thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/qncom/qncom.h"

namespace stz::qncom {

// Writes one event at once, past the thread's buffer and its recorded
// texts: for the service's own notices (a skipped registry line).
void WriteEventNow(uint32_t category, uint32_t id, const std::vector<SlnInsertion>& ins);

// The calling thread's session with the service; opening it again is
// harmless, and a thread that ends closes its own.
void OpenThreadSession(const char* profile);
void CloseThreadSession();  // flushes what is buffered
bool ThreadSessionOpen();

// The profile of the process: the first of the open sessions fixes it for
// all (a thread opened without a profile reads under it too); it is
// forgotten when the last session closes, so the next use of the service
// in the process chooses its own.
void JoinProcessSession(const char* profile);
void LeaveProcessSession();
std::string ProcessProfile();

void ResetEventsForTesting();

}  // namespace stz::qncom
