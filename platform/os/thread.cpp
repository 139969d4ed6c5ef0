#include "platform/os/thread.h"

#include <atomic>
#include <new>
#include <system_error>
#include <thread>

#include "platform/os/env.h"
#include "platform/os/thread_end.h"

namespace stz::platform {

uint32_t StartDetachedThread(std::function<void()> body, uint32_t* id) {
  static std::atomic<uint32_t> last_id{0};
  try {
    // Windows too starts its workers as std::thread: the thread library
    // ends its own threads itself, while for a thread of _beginthread it
    // works from the loader's thread-exit callback, where a fault is
    // swallowed with its lock held and the process hangs at exit.
    std::thread thread([body = std::move(body)] {
      body();
      RunThreadEndCleanups();
    });
    thread.detach();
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
