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

// The calling thread's session with the service.
void OpenThreadSession();
void CloseThreadSession();  // flushes what is buffered
bool ThreadSessionOpen();

// The profile of the process: fixed by the first session opened.
void FixProcessProfile(const char* profile);
std::string ProcessProfile();

void ResetEventsForTesting();

}  // namespace stz::qncom
