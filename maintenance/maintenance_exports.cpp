// The queue maintenance's export: the start of the cleanup thread.
#include "maintenance/cleanup.h"
#include "stzudovi.h"
#include "zudovi/export_guard.h"

extern "C" {

int32_t ZUDOVI_StartCleanup(uint32_t* thread) {
  return stz::Guarded("ZUDOVI_StartCleanup", stz::kStatusFailed,
                      [&] { return stz::maintenance::StartCleanup(thread); });
}

}  // extern "C"
