/*
 * Keeps each thread's ThreadEndSlot values in a thread_local vector of slot and value pairs, and
 * Get and Set search it by slot address. The cleanups run from the vector's destructor when the
 * thread ends, or earlier through RunThreadEndCleanups. Either way the list is taken over first,
 * so a value set by a cleanup lands in the emptied list rather than the one being walked.
 */
#include <utility>
#include <vector>

#include "platform/os/thread_end.h"

namespace stz::platform {
namespace {

struct Held {
  const ThreadEndSlot* slot;
  void* value;
};

// Runs with the thread's other thread_local destructors, and at exit for
// the thread that calls exit.
struct ThreadValues {
  std::vector<Held> held;
  void RunCleanups() {
    std::vector<Held> ending = std::move(held);
    held.clear();
    for (const Held& h : ending) {
      // Entries set back to nullptr are skipped.
      if (h.value) h.slot->RunCleanup(h.value);
    }
  }
  ~ThreadValues() { RunCleanups(); }
};

thread_local ThreadValues t_values;

}  // namespace

void RunThreadEndCleanups() { t_values.RunCleanups(); }

ThreadEndSlot::ThreadEndSlot(Cleanup cleanup) : cleanup_(cleanup) {}

void* ThreadEndSlot::Get() const {
  for (const Held& h : t_values.held) {
    if (h.slot == this) return h.value;
  }
  return nullptr;
}

void ThreadEndSlot::Set(void* value) {
  for (Held& h : t_values.held) {
    if (h.slot == this) {
      h.value = value;
      return;
    }
  }
  t_values.held.push_back(Held{this, value});
}

}  // namespace stz::platform
