// A service for tests: runs until it is stopped (two minutes at most, so
// that a failed test leaves nothing behind for long), then lingers for the
// milliseconds given as its argument before it ends. A stop comes from the
// Windows service manager, or as SIGTERM from the substitute.
#include <atomic>
#include <csignal>
#include <cstdlib>

#include "platform/os/env.h"
#include "platform/services/service_host.h"

namespace {
std::atomic<bool> g_stop{false};
void OnStop(int) { g_stop.store(true); }
}  // namespace

int main(int argc, char** argv) {
  const int linger_ms = argc > 1 ? std::atoi(argv[1]) : 0;
  std::signal(SIGTERM, OnStop);
  auto* env = stz::platform::env();
  return stz::platform::RunAsService(
      "",
      [&] {
        const int64_t end = env->NowMicros() + 120 * 1000000LL;
        while (!g_stop.load() && env->NowMicros() < end) env->SleepMs(20);
        if (linger_ms > 0) env->SleepMs(static_cast<uint32_t>(linger_ms));
        return 0;
      },
      [] { g_stop.store(true); });
}
