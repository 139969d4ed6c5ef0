/*
 * Formats trace and error lines for the S/MIME routines and writes each one to the debug log.
 * Error lines also go to the event log. A test observer, when set, receives every line, with error
 * lines prefixed.
 */
#include "smime/qsm_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/qncom/dlog.h"
#include "platform/qncom/qncom.h"

namespace stz::smime {

namespace {
constexpr size_t kLineMax = 4096;

// A plain global with no locking; set it only while no lines are being written.
QsmLineObserver g_observer = nullptr;

void Observe(const char* prefix, const char* line) {
  if (!g_observer) return;
  std::string text = std::string(prefix) + line;
  g_observer(text.c_str());
}
}  // namespace

void SetQsmLineObserverForTesting(QsmLineObserver observer) { g_observer = observer; }

namespace {
// Writes one line to the debug trace; an error line also becomes an event.
void WriteLine(bool error, const char* format, va_list ap) {
  char line[kLineMax + 1];
  // vsnprintf truncates longer output to 4096 characters and always terminates it within the
  // 4097-byte buffer.
  std::vsnprintf(line, sizeof line, format, ap);
  // Passed through "%s" so that percent signs in the already formatted text are not read as
  // directives a second time.
  dlog("%s", line);
  Observe(error ? "error: " : "", line);
  if (error) SLN_LogEvent(3, 0xE0020011u, static_cast<const char*>(line));
}
}  // namespace

void QsmTrace(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  WriteLine(false, format, ap);
  va_end(ap);
}

void QsmError(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  WriteLine(true, format, ap);
  va_end(ap);
}


}  // namespace stz::smime
