// The send test: while "OutputMessageFlags" has the send-test bit, a small
// unprotected message to the gateway's own address goes into the outgoing
// folder every interval and is counted as unanswered until mail comes in.
#pragma once

#include <cstdint>

namespace stz::outgoing {

// Writes one test message; 0, or the failing status (reported). Counts the
// test only when it was saved.
int32_t SendTest();

// The seconds between two tests: the larger of TestPeriod minutes and
// twice InTimeCheck seconds, and never less than one.
uint32_t TestInterval(uint32_t test_period_minutes, uint32_t in_time_check_seconds);

// The thread routine of ZUDOVI_StartSendTest. Never throws.
void TestQueue();

// Starts TestQueue on a thread of its own; as StartOutDir.
int32_t StartSendTest(uint32_t* thread);

}  // namespace stz::outgoing
