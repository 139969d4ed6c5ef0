// The incoming pipeline's export: the start of its worker thread.
#include "incoming/in_dir_queue.h"
#include "stzudovi.h"
#include "zudovi/export_guard.h"

extern "C" {

int32_t ZUDOVI_StartInDir(uint32_t* thread) {
  return stz::Guarded("ZUDOVI_StartInDir", stz::kStatusFailed, [&] { return stz::incoming::StartInDir(thread); });
}

}  // extern "C"
