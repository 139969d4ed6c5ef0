// Trace of a routine's entry and exit: "Enter %s" when created, and
// "Exit %s; ret value: 0x%lX" with the routine's result (or "Exit %s" for
// a routine without one) when it goes out of scope, whatever path the
// routine leaves by. The one way the library traces entry and exit. Lives
// on one thread's stack.
#pragma once

#include <cstdint>

namespace stz {

class TraceScope {
 public:
  // name: a literal; result: the routine's result variable, read at exit.
  explicit TraceScope(const char* name);
  TraceScope(const char* name, const int32_t* result);
  TraceScope(const char* name, const uint32_t* result);
  ~TraceScope();
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

 private:
  char name_[1024];
  const void* result_;
  bool has_result_;
};

}  // namespace stz
