/*
 * Checks ThreadEndSlot, a per-thread value whose cleanup callback runs when its thread ends or
 * when RunThreadEndCleanups is called early. One process-wide slot, built on first use, passes
 * each cleaned value to Record. Record appends the value and the cleaning thread's id to g_cleaned
 * under g_mu and wakes g_cv. Tests call WaitForCleanups, which swaps the list out, so each test
 * sees only the entries recorded since the last wait. The threads come from std::thread, where the
 * system reports a thread's end, or from StartDetachedThread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/thread.h"
#include "platform/os/thread_end.h"

namespace stz::platform {
namespace {

struct Cleaned {
  intptr_t value;
  std::thread::id thread;
};
std::mutex g_mu;
std::condition_variable g_cv;
std::vector<Cleaned> g_cleaned;

void Record(void* value) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_cleaned.push_back({reinterpret_cast<intptr_t>(value), std::this_thread::get_id()});
  g_cv.notify_all();
}

ThreadEndSlot& Slot() {
  // The slot is never deleted, so it stays valid for any thread whose cleanup runs late.
  static auto* slot = new ThreadEndSlot(Record);
  return *slot;
}

void* Value(intptr_t v) { return reinterpret_cast<void*>(v); }

std::vector<Cleaned> WaitForCleanups(size_t n) {
  std::unique_lock<std::mutex> lock(g_mu);
  // Waits at most ten seconds, because a detached thread may end after start() returns. On timeout
  // the list is shorter than n, and the size check fails instead of hanging.
  g_cv.wait_for(lock, std::chrono::seconds(10), [n] { return g_cleaned.size() >= n; });
  std::vector<Cleaned> seen;
  seen.swap(g_cleaned);
  return seen;
}

TEST(ThreadEndSlot, CleansUpTheLastValueOnceWhenItsThreadEnds) {
  const std::vector<std::pair<const char*, std::function<void(std::function<void()>)>>> starters = {
#ifndef _WIN32
      // Callers' threads too, where the system says when a thread ends.
      {"std::thread", [](std::function<void()> body) { std::thread(body).join(); }},
#endif
      {"StartDetachedThread",
       [](std::function<void()> body) {
         uint32_t id = 0;
         ASSERT_EQ(StartDetachedThread(body, &id), 0u);
       }},
  };
  for (const auto& [name, start] : starters) {
    SCOPED_TRACE(name);
    start([] {
      EXPECT_EQ(Slot().Get(), nullptr);
      Slot().Set(Value(1));
      Slot().Set(Value(2));
      EXPECT_EQ(Slot().Get(), Value(2));
    });
    std::vector<Cleaned> seen = WaitForCleanups(1);
    ASSERT_EQ(seen.size(), 1u);
    // Setting twice leaves only the last value for cleanup: 1 is replaced by 2 and is never passed
    // to Record.
    EXPECT_EQ(seen[0].value, 2);
    EXPECT_NE(seen[0].thread, std::this_thread::get_id());
    EXPECT_EQ(Slot().Get(), nullptr);  // values are their thread's own
  }
}

TEST(ThreadEndSlot, AThreadThatLeavesNothingIsNotCleanedUp) {
  std::thread([] {
    Slot().Set(Value(3));
    Slot().Set(nullptr);
    RunThreadEndCleanups();
  }).join();
  std::thread([] { RunThreadEndCleanups(); }).join();
  std::lock_guard<std::mutex> lock(g_mu);
  // A slot set back to null counts as empty, and a thread that never set it has nothing to clean,
  // so Record is not called for either.
  EXPECT_TRUE(g_cleaned.empty());
}

TEST(ThreadEndSlot, CleanupsRunEarlyRunOnce) {
  std::thread([] {
    Slot().Set(Value(4));
    RunThreadEndCleanups();
    EXPECT_EQ(Slot().Get(), nullptr);
  }).join();
  std::vector<Cleaned> seen = WaitForCleanups(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].value, 4);
}

}  // namespace
}  // namespace stz::platform
