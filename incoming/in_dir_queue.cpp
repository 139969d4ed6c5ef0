#include "incoming/in_dir_queue.h"

#include "zudovi/frame.h"

namespace stz::incoming {

// Placeholder until the worker lands.
void InDirQueue() {}
int32_t StartInDir(uint32_t* thread) {
  if (thread != nullptr) *thread = 0xFFFFFFFF;
  return kStatusFailed;
}

}  // namespace stz::incoming
