#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "platform/os/env.h"  // windows.h
#include "platform/os/thread_end.h"

namespace stz::platform {
namespace {

// What a fiber-local slot holds: the callback gets only the value, so the
// value carries its cleanup.
struct Held {
  const ThreadEndSlot* slot;
  void* value;
};

void WINAPI AtThreadEnd(void* p) {
  auto* held = static_cast<Held*>(p);
  if (held->value) held->slot->RunCleanup(held->value);
  delete held;
}

std::mutex& SlotsMu() {
  static auto* mu = new std::mutex;
  return *mu;
}
std::vector<ThreadEndSlot*>& Slots() {
  static auto* slots = new std::vector<ThreadEndSlot*>;
  return *slots;
}

// The thread that exits the process ends without the callbacks: its values
// are cleaned up here. Other threads' values are theirs to the last.
void AtExit() {
  std::vector<ThreadEndSlot*> slots;
  {
    std::lock_guard<std::mutex> lock(SlotsMu());
    slots = Slots();
  }
  for (ThreadEndSlot* slot : slots) {
    if (void* value = slot->Get()) {
      slot->Set(nullptr);
      slot->RunCleanup(value);
    }
  }
}

// The callbacks live in this module: once one is registered the module
// stays loaded, or a thread ending after FreeLibrary would call into nothing.
void PinThisModule() {
  HMODULE self;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&AtThreadEnd), &self);
}

}  // namespace

ThreadEndSlot::ThreadEndSlot(Cleanup cleanup) : cleanup_(cleanup) {
  index_ = FlsAlloc(AtThreadEnd);
  if (index_ == FLS_OUT_OF_INDEXES) throw std::bad_alloc();
  std::lock_guard<std::mutex> lock(SlotsMu());
  if (Slots().empty()) {
    PinThisModule();
    std::atexit(AtExit);
  }
  Slots().push_back(this);
}

void* ThreadEndSlot::Get() const {
  auto* held = static_cast<Held*>(FlsGetValue(index_));
  return held ? held->value : nullptr;
}

void ThreadEndSlot::Set(void* value) {
  auto* held = static_cast<Held*>(FlsGetValue(index_));
  if (held) {
    held->value = value;
    return;
  }
  if (!value) return;
  held = new Held{this, value};
  if (!FlsSetValue(index_, held)) {
    delete held;
    throw std::bad_alloc();
  }
}

}  // namespace stz::platform
