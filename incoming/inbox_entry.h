// One incoming queue file, from its bytes to a delivered message: parse,
// protection (engine or S/MIME), sender and policy checks, delivery, the
// received-mail log line and the delivery report. Runs on the incoming
// worker's thread over its own record; never throws.
#pragma once

#include <cstdint>

#include "pipeline/pmstruc.h"

namespace stz::incoming {

// pm has hEngine, pStore and params set. The sign tells the worker where
// the queue file goes: not negative to Trash (delivered, delivered by an
// earlier interrupted run, or nothing to deliver), kStatusStopped (see
// delivery.h) stays in In, any other negative status to In/Bad. A file
// that an earlier run delivered is neither logged nor reported again, nor
// is a stopped one; a report that cannot be made changes nothing of the
// status. Anything thrown ends the file with a negative status
// (kStatusNoMemory for memory), an event and the log line.
int32_t ProcessInboxEntry(pmstruc* pm, const void* data, uint32_t size);

}  // namespace stz::incoming
