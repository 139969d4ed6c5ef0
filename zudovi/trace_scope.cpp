/*
 * Writes entry and exit lines to the debug trace; the name is copied into a fixed buffer, and the
 * result variable is read only in the destructor, so it shows the value at exit.
 */
#include "zudovi/trace_scope.h"

#include <cstdio>

#include "platform/qncom/dlog.h"

namespace stz {

// Delegates with a null result, then clears has_result_ so the destructor writes the plain exit
// line.
TraceScope::TraceScope(const char* name) : TraceScope(name, static_cast<const int32_t*>(nullptr)) {
  has_result_ = false;
}

TraceScope::TraceScope(const char* name, const int32_t* result) : result_(result), has_result_(true) {
  std::snprintf(name_, sizeof name_, "%s", name ? name : "");
  dlog("Enter %s", name_);
}

TraceScope::TraceScope(const char* name, const uint32_t* result)
    : TraceScope(name, reinterpret_cast<const int32_t*>(result)) {}

TraceScope::~TraceScope() {
  if (!has_result_) {
    dlog("Exit %s", name_);
    return;
  }
  unsigned long value = result_ ? static_cast<uint32_t>(*static_cast<const int32_t*>(result_)) : 0;
  dlog("Exit %s; ret value: 0x%lX", name_, value);
}

}  // namespace stz
