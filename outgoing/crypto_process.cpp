/*
 * Protects an assembled message for sending, choosing the path from pm->bFlags. With
 * kOutLibrarySmime set, ProtectWithLibrary uses the library's S/MIME routines. It signs first and
 * then encrypts whatever the signing produced. Without that bit, CryptoProcessReport reports
 * kStatusRefused for the engine's init step and returns that status.
 */
#include "outgoing/crypto_process.h"

#include "platform/os/last_error.h"
#include "platform/qncom/dlog.h"
#include "smime/sign_encrypt.h"
#include "zudovi/frame.h"
#include "zudovi/trace_scope.h"

namespace stz::outgoing {

const char* ProtectWithLibrary(const mime::MimeString& text, uint32_t flags, bool extended,
                               mime::MimeString* out) {
  mime::MimeString signed_text;
  const mime::MimeString* current = &text;
  if (flags & kOutSign) {
    const bool opaque = (flags & kOutOpaque) != 0;
    uint32_t reason = 0;
    int ok = 0;
    if (extended)
      ok = opaque ? QSM_SignOpaqueEx(text, &signed_text, &reason) : QSM_SignMultipartEx(text, &signed_text, &reason);
    else
      ok = opaque ? QSM_SignOpaque(text, &signed_text) : QSM_SignMultipart(text, &signed_text);
    // On a signing failure *out is left as it was, and the returned routine name is what the
    // caller reports.
    if (!ok) {
      if (extended) return opaque ? "QSM_SignOpaqueEx" : "QSM_SignMultipartEx";
      return opaque ? "QSM_SignOpaque" : "QSM_SignMultipart";
    }
    // From here on, encryption works on the signed text rather than the original, so the signature
    // ends up inside the encrypted content.
    current = &signed_text;
  }
  if (flags & kOutEncrypt) {
    mime::MimeString encrypted;
    if (!QSM_Encrypt(*current, &encrypted)) return "QSM_Encrypt";
    *out = encrypted;
    return nullptr;
  }
  *out = *current;
  return nullptr;
}

int32_t CryptoProcessReport(pmstruc* pm, mime::MimeMessage& message, mime::MimeString* output, uint32_t no_notify) {
  int32_t result = 0;
  TraceScope trace("CryptoProcessReport", &result);
  dlog("flags: 0x%lX", static_cast<unsigned long>(pm->bFlags));
  if (pm->bFlags & kOutLibrarySmime) {
    message.Assemble();
    // Passing false selects the plain QSM_Sign* routines; SendLetter's own library path passes
    // true and gets the Ex variants.
    if (const char* failed = ProtectWithLibrary(message.AsString(), pm->bFlags, false, output)) {
      // The OS's last error code goes into the report, because the QSM routines only return a
      // success flag.
      ReportFailure(platform::GetLastError(), failed, "CryptoProcessReport");
      result = kStatusFailed;
    }
    return result;
  }
  // The engine's path waits for the transport wrapper of its container.
  ReportFailure(static_cast<uint32_t>(kStatusRefused), "MHA_encode_init", "CryptoProcessReport");
  return result = kStatusRefused;
}

}  // namespace stz::outgoing
