/*
 * Forwards a status and text to the "slnsent" event log through SLN_LogEvent2, keeping only the
 * kOutEncrypt and kOutSign bits of the flags; a nonzero return is traced, not passed on.
 */
#include "pipeline/sent_log.h"

#include "pipeline/pmstruc.h"
#include "platform/qncom/dlog.h"
#include "platform/qncom/qncom.h"

namespace stz::pipeline {

void LogSentLine(int32_t status, const char* text, uint32_t flags) {
  const uint32_t rc = SLN_LogEvent2("slnsent", "slnsent", 6, static_cast<uint32_t>(status), "%s,%lX", text,
                                    static_cast<unsigned long>(flags & (kOutEncrypt | kOutSign)));
  if (rc != 0) dlog("SLN_LogEvent2 returned %ld", static_cast<long>(rc));
}

}  // namespace stz::pipeline
