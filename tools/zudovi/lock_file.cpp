/*
 * Takes a lock file by opening it with no sharing, retrying a sharing violation up to ten times,
 * 100 ms apart, before giving up.
 */
#include "tools/zudovi/lock_file.h"

namespace zudovi_tool {
namespace {

constexpr int kLockTries = 10;
constexpr uint32_t kLockRetryMs = 100;

}  // namespace

uint32_t TakeLockFile(const std::string& path, std::unique_ptr<stz::platform::File>* lock) {
  using stz::platform::env;
  stz::platform::FileOptions opt;
  opt.open = stz::platform::FileOpen::kAppendAlways;  // never truncated: the lock file holds nothing
  opt.share = stz::platform::FileShare::kNone;
  uint32_t err = 0;
  for (int i = 0; i < kLockTries; ++i) {
    err = env()->OpenFile(path, opt, lock);
    // Success or any other error ends the wait at once.
    if (err != stz::platform::kErrSharingViolation) break;
    env()->SleepMs(kLockRetryMs);
  }
  return err;
}

}  // namespace zudovi_tool
