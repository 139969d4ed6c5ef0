// The outgoing pipeline's exports: the starts of its two worker threads.
#include "outgoing/out_dir_queue.h"
#include "outgoing/send_test.h"
#include "stzudovi.h"
#include "zudovi/frame.h"

extern "C" {

int32_t ZUDOVI_StartOutDir(uint32_t* thread) {
  try {
    return stz::outgoing::StartOutDir(thread);
  } catch (...) {
    return stz::kStatusFailed;
  }
}

int32_t ZUDOVI_StartSendTest(uint32_t* thread) {
  try {
    return stz::outgoing::StartSendTest(thread);
  } catch (...) {
    return stz::kStatusFailed;
  }
}

}  // extern "C"
