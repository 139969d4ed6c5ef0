#include "platform/os/thread.h"

#include <atomic>
#include <memory>
#include <new>

#include "platform/os/env.h"
#include "platform/os/thread_end.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <system_error>
#include <thread>
#endif

namespace stz::platform {
namespace {

void RunBody(const std::function<void()>& body) {
  body();
  RunThreadEndCleanups();
}

#ifdef _WIN32
unsigned __stdcall ThreadMain(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  RunBody(*body);
  return 0;
}

// A thread of the C runtime, its handle closed at once: it is never joined.
// Not std::thread: its detach after the start races with the thread's own
// start in the mingw-w64 thread library, and the thread may never run.
uint32_t Start(std::function<void()> body) {
  auto* owned = new (std::nothrow) std::function<void()>(std::move(body));
  if (!owned) return kErrNotEnoughMemory;
  const uintptr_t handle = _beginthreadex(nullptr, 0, ThreadMain, owned, 0, nullptr);
  if (handle == 0) {
    delete owned;
    return kErrNotEnoughMemory;
  }
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  return 0;
}
#else
uint32_t Start(std::function<void()> body) {
  try {
    std::thread([body = std::move(body)] { RunBody(body); }).detach();
  } catch (const std::system_error&) {
    return kErrNotEnoughMemory;
  } catch (const std::bad_alloc&) {
    return kErrNotEnoughMemory;
  }
  return 0;
}
#endif

}  // namespace

uint32_t StartDetachedThread(std::function<void()> body, uint32_t* id) {
  static std::atomic<uint32_t> last_id{0};
  if (uint32_t err = Start(std::move(body))) return err;
  // 1 to 0xFFFFFFFE: never 0, nor the all-ones value that callers read as failure.
  if (id) *id = last_id.fetch_add(1) % 0xFFFFFFFEu + 1;
  return 0;
}

}  // namespace stz::platform
