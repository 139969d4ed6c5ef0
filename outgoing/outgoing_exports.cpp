// The outgoing pipeline's exports: the starts of its two worker threads.
#include "outgoing/out_dir_queue.h"
#include "outgoing/send_test.h"
#include "stzudovi.h"
#include "zudovi/export_guard.h"

extern "C" {

int32_t ZUDOVI_StartOutDir(uint32_t* thread) {
  return stz::Guarded("ZUDOVI_StartOutDir", stz::kStatusFailed, [&] { return stz::outgoing::StartOutDir(thread); });
}

int32_t ZUDOVI_StartSendTest(uint32_t* thread) {
  return stz::Guarded("ZUDOVI_StartSendTest", stz::kStatusFailed,
                      [&] { return stz::outgoing::StartSendTest(thread); });
}

}  // extern "C"
