// Per-thread values that are cleaned up when their thread ends, whoever
// started the thread, and for the thread that exits the process at exit.
// Plain thread_local destructors cannot be trusted with this: mingw-w64 runs
// them after the thread's storage is released (and a DLL that takes no thread
// notifications never sees them), so Windows uses fiber-local storage.
#pragma once

namespace stz::platform {

class ThreadEndSlot {
 public:
  using Cleanup = void (*)(void* value);
  // The slot must live until the process ends (make it once, never delete it).
  explicit ThreadEndSlot(Cleanup cleanup);
  ThreadEndSlot(const ThreadEndSlot&) = delete;
  ThreadEndSlot& operator=(const ThreadEndSlot&) = delete;

  // The calling thread's value, nullptr until Set.
  void* Get() const;
  // Sets the calling thread's value; cleanup(value) runs on this thread when
  // it ends (once, for the value set last, when it is not nullptr).
  void Set(void* value);

  void RunCleanup(void* value) const { cleanup_(value); }

 private:
  Cleanup cleanup_;
#ifdef _WIN32
  unsigned long index_;  // the fiber-local slot
#endif
};

}  // namespace stz::platform
