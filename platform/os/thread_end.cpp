#include "platform/os/thread_end.h"

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace stz::platform {
namespace {

struct Held {
  const ThreadEndSlot* slot;
  void* value;
};
using HeldList = std::vector<Held>;

void RunAll(HeldList& list) {
  HeldList ending = std::move(list);
  list.clear();
  for (const Held& h : ending) {
    if (h.value) h.slot->RunCleanup(h.value);
  }
}

#ifdef _WIN32
// Trivially destructible on purpose: nothing of ours runs in the runtime's
// thread-exit callbacks. The library's threads and the exiting thread run
// their cleanups themselves.
thread_local HeldList* t_held = nullptr;

HeldList* Existing() { return t_held; }
HeldList& Created() {
  if (!t_held) t_held = new HeldList;
  return *t_held;
}
void Drop() {
  HeldList* list = std::exchange(t_held, nullptr);
  if (!list) return;
  RunAll(*list);
  delete list;
}
#else
// Its destructor runs when the thread ends, and at exit for the thread
// that calls exit.
struct OwnedList {
  HeldList list;
  ~OwnedList() { RunAll(list); }
};
thread_local OwnedList t_owned;

HeldList* Existing() { return &t_owned.list; }
HeldList& Created() { return t_owned.list; }
void Drop() { RunAll(t_owned.list); }
#endif

}  // namespace

ThreadEndSlot::ThreadEndSlot(Cleanup cleanup) : cleanup_(cleanup) {
#ifdef _WIN32
  static std::once_flag at_exit;
  std::call_once(at_exit, [] { std::atexit(RunThreadEndCleanups); });
#endif
}

void* ThreadEndSlot::Get() const {
  if (HeldList* list = Existing()) {
    for (const Held& h : *list) {
      if (h.slot == this) return h.value;
    }
  }
  return nullptr;
}

void ThreadEndSlot::Set(void* value) {
  if (!value && !Existing()) return;
  HeldList& list = Created();
  for (Held& h : list) {
    if (h.slot == this) {
      h.value = value;
      return;
    }
  }
  list.push_back(Held{this, value});
}

void RunThreadEndCleanups() { Drop(); }

}  // namespace stz::platform
