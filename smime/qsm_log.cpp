#include "smime/qsm_log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/crypto/cert_store.h"
#include "platform/qncom/dlog.h"
#include "platform/qncom/qncom.h"

namespace stz::smime {

namespace {
constexpr size_t kLineMax = 4096;

void CryptoTraceLine(const char* line) { dlog("%s", line); }
}  // namespace

void QsmTrace(const char* format, ...) {
  char line[kLineMax + 1];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  dlog("%s", line);
}

void QsmError(const char* format, ...) {
  char line[kLineMax + 1];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  dlog("%s", line);
  SLN_LogEvent(3, 0xE0020011u, static_cast<const char*>(line));
}

void RouteCryptoTrace() { crypto::SetTraceSink(CryptoTraceLine); }

}  // namespace stz::smime
