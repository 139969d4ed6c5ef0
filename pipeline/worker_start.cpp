/*
 * Starts a caller's routine on a detached thread and reports its id; a failure is logged as an
 * event naming the starter.
 */
#include "pipeline/worker_start.h"

#include "platform/os/thread.h"
#include "platform/qncom/qncom.h"
#include "zudovi/frame.h"

namespace stz::pipeline {

int32_t StartWorker(void (*routine)(), const char* starter, uint32_t* thread) {
  uint32_t id = 0;
  if (platform::StartDetachedThread(routine, &id) != 0) {
    // thread may be null, so the id is written only when one is given.
    if (thread) *thread = 0xFFFFFFFFu;
    SLN_LogEvent(1, kEventFailed, kEventFailed, "_beginthread", starter);
    return kStatusFailed;
  }
  if (thread) *thread = id;
  return 0;
}

}  // namespace stz::pipeline
