/*
 * Only when kInputSenderIsSigner is set in the input flags, checks that the first From mailbox
 * equals the certificate's email, ignoring case. A missing From or a mismatch raises a failure
 * event. It then returns kStatusFailed, unless kInputSenderMismatchOnlyReported is set, in which
 * case the events are flushed and 0 is returned.
 */
#include "incoming/check_sender.h"

#include <string>

#include "message/mime_fields.h"
#include "mime/mime_string.h"
#include "platform/qncom/dlog.h"
#include "zudovi/frame.h"
#include "zudovi/trace_scope.h"

namespace stz::incoming {

int32_t CheckSenderAddr(pmstruc* pm, const mime::MimeHeaders& headers, const char* cert_email) {
  int32_t result = 0;
  TraceScope trace("CheckSenderAddr", &result);
  if (!(pm->dwInputMessageFlags & kInputSenderIsSigner)) return result;
  const std::string cert = cert_email ? cert_email : "";
  message::GwAddress from;
  if (message::ReadFirstMailbox(headers, &from)) {
    dlog("Sender's email: %s; email in cert: %s", from.address.c_str(), cert.c_str());
    if (!from.address.empty() && mime::MimeString(from.address).EqualsNoCase(cert)) return result;
    ReportFailure(kEventFailed, "stricmp", "CheckSenderAddr");
    SLN_LogEvent(3, kEventWords, "Sender's email: " + from.address + "; email in cert: " + cert);
  } else {
    ReportFailure(kEventFailed, "headers.HasFrom()", "CheckSenderAddr");
  }
  if (pm->dwInputMessageFlags & kInputSenderMismatchOnlyReported) {
    SLN_FlushEvents(0, 1);
    return result;
  }
  // Assigned as well as returned, so the trace scope, which holds the address of result, sees the
  // failure.
  return result = kStatusFailed;
}

}  // namespace stz::incoming
