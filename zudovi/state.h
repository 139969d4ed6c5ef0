// The library's process-wide state (one instance, zero at load). Only the
// frame's own files touch it; others use the accessors of frame.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/qncom/qncom.h"

namespace stz {

struct LibraryState {
  std::atomic<bool> initialised{false};  // between ZUDOVI_Initialize and ZUDOVI_UnInitialize
  std::atomic<uint32_t> echo{0};
  std::atomic<const char*> profile{nullptr};  // caller-owned, kept as given
  std::atomic<int32_t> init_status{0};
  std::atomic<QnConfig*> config{nullptr};
  std::atomic<char> separator{0};
  std::atomic<uint32_t> stop{0};
  std::atomic<uint32_t> active_threads{0};
  std::atomic<uint32_t> unanswered_tests{0};  // connection tests sent and not answered yet
};

extern LibraryState g_state;

}  // namespace stz
