// The script of a test double: per operation, how many calls were made and
// which of the next calls are to fail with which status. Header-only, so
// that the doubles of the store and of the engine share it. Thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace stz::store {

template <size_t N>
class CallScript {
 public:
  // After `pass` more calls of op go through, the next `times` calls fail
  // with `status`; times < 0 means always.
  void Fail(size_t op, uint32_t status, int times, int pass) {
    std::lock_guard<std::mutex> lock(mu_);
    Entry& e = entries_[op];
    e.status = status;
    e.times = times;
    e.pass = pass;
  }

  int Calls(size_t op) const {
    std::lock_guard<std::mutex> lock(mu_);
    return entries_[op].calls;
  }

  // Counts a call of op; true with *status when it is to fail.
  bool Next(size_t op, uint32_t* status) {
    std::lock_guard<std::mutex> lock(mu_);
    Entry& e = entries_[op];
    ++e.calls;
    if (e.times == 0) return false;
    if (e.pass > 0) {
      --e.pass;
      return false;
    }
    if (e.times > 0) --e.times;
    *status = e.status;
    return true;
  }

 private:
  struct Entry {
    int calls = 0;
    int pass = 0;
    int times = 0;
    uint32_t status = 0;
  };
  mutable std::mutex mu_;
  std::array<Entry, N> entries_{};
};

}  // namespace stz::store
