// Runs the body of an exported function so that no exception leaves it: a
// failure is reported as an event with its text and gives the fallback.
#pragma once

#include <exception>
#include <string>

#include "zudovi/frame.h"

namespace stz {

inline void ReportExportFailure(const char* routine, const char* what) {
  ReportText((std::string(routine) + ": " + what).c_str());
}

template <class R, class F>
R Guarded(const char* routine, R fallback, F&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    try { ReportExportFailure(routine, e.what()); } catch (...) {}
  } catch (...) {
    try { ReportExportFailure(routine, "unknown failure"); } catch (...) {}
  }
  return fallback;
}

template <class F>
void GuardedVoid(const char* routine, F&& body) noexcept {
  Guarded(routine, 0, [&] { body(); return 0; });
}

}  // namespace stz
