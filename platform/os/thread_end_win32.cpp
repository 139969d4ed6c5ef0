#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/os/thread_end.h"

namespace stz::platform {
namespace {

struct Held {
  const ThreadEndSlot* slot;
  void* value;
};

// Trivially destructible on purpose: nothing of ours runs in the runtime's
// thread-exit callbacks. The library's threads and the exiting thread run
// their cleanups themselves (RunThreadEndCleanups).
thread_local std::vector<Held>* t_held = nullptr;

std::once_flag g_at_exit;

}  // namespace

ThreadEndSlot::ThreadEndSlot(Cleanup cleanup) : cleanup_(cleanup) {
  std::call_once(g_at_exit, [] { std::atexit(RunThreadEndCleanups); });
}

void* ThreadEndSlot::Get() const {
  if (t_held) {
    for (const Held& h : *t_held) {
      if (h.slot == this) return h.value;
    }
  }
  return nullptr;
}

void ThreadEndSlot::Set(void* value) {
  if (!t_held) {
    if (!value) return;
    t_held = new std::vector<Held>;
  }
  for (Held& h : *t_held) {
    if (h.slot == this) {
      h.value = value;
      return;
    }
  }
  t_held->push_back(Held{this, value});
}

void RunThreadEndCleanups() {
  std::vector<Held>* held = std::exchange(t_held, nullptr);
  if (!held) return;
  for (const Held& h : *held) {
    if (h.value) h.slot->RunCleanup(h.value);
  }
  delete held;
}

}  // namespace stz::platform
