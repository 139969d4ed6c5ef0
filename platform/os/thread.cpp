#include "platform/os/thread.h"

#include <atomic>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <process.h>
#endif

#include "platform/os/env.h"

namespace stz::platform {

namespace {

#ifdef _WIN32
// Windows starts the workers with the C runtime's _beginthread, which
// closes the thread's handle itself when the thread ends.
void __cdecl RunBody(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
}

bool Start(std::function<void()> body) {
  auto* arg = new std::function<void()>(std::move(body));
  if (_beginthread(RunBody, 0, arg) == static_cast<uintptr_t>(-1)) {
    delete arg;
    return false;
  }
  return true;
}
#else
bool Start(std::function<void()> body) {
  std::thread thread(std::move(body));
  thread.detach();
  return true;
}
#endif

}  // namespace

uint32_t StartDetachedThread(std::function<void()> body, uint32_t* id) {
  static std::atomic<uint32_t> last_id{0};
  try {
    if (!Start(std::move(body))) return kErrNotEnoughMemory;
  } catch (const std::system_error&) {
    return kErrNotEnoughMemory;
  } catch (const std::bad_alloc&) {
    return kErrNotEnoughMemory;
  }
  // 1 to 0xFFFFFFFE: never 0, nor the all-ones value that callers read as failure.
  if (id) *id = last_id.fetch_add(1) % 0xFFFFFFFEu + 1;
  return 0;
}

}  // namespace stz::platform
