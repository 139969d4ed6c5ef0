/*
 * Turns stop signals into one process-wide atomic flag that long-running loops poll through
 * StopRequested; RequestStop sets the same flag.
 */
#include "tools/zudovi/stop_signal.h"

#include <signal.h>

#include <atomic>

namespace zudovi_tool {
namespace {

std::atomic<bool> g_stop{false};
// A signal handler may only touch lock-free atomics, so the build fails on a target where this one
// is not lock-free.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnStopSignal(int) { g_stop.store(true); }

}  // namespace

void CatchStopSignals() {
#ifdef _WIN32
  // The C runtime's signals: Ctrl+C and Ctrl+Break come as SIGINT.
  signal(SIGTERM, OnStopSignal);
  signal(SIGINT, OnStopSignal);
  signal(SIGBREAK, OnStopSignal);
#else
  struct sigaction sa = {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
#endif
}

bool StopRequested() { return g_stop.load(); }

void RequestStop() { g_stop.store(true); }

}  // namespace zudovi_tool
