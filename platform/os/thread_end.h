// Per-thread values with a cleanup for when their thread ends. The cleanup
// runs at the end of every thread the library starts and, at exit, for the
// thread that exits. On POSIX systems it also runs when any other thread
// ends. On Windows it does not, and no thread_local there may have a
// destructor: mingw-w64 runs those after the thread's storage is released.
// A caller's own thread ends its use explicitly there.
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
};

// Runs the calling thread's cleanups now and forgets its values, as if the
// thread ended. The library's own threads end with it, so their cleanups run
// while the thread is still whole.
void RunThreadEndCleanups();

}  // namespace stz::platform
