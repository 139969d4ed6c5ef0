#include "incoming/smime_unwrap.h"

#include <cstdlib>

#include "incoming/check_sender.h"
#include "platform/os/last_error.h"
#include "smime/content_analysis.h"
#include "smime/verify_decrypt.h"
#include "zudovi/frame.h"

namespace stz::incoming {
namespace {

using mime::MimeString;

constexpr const char* kRoutine = "ZUDOVI_ProcessInboxEntry";

// A text that an S/MIME routine handed out.
struct OwnedBuffer {
  OwnedBuffer() = default;
  ~OwnedBuffer() { std::free(buffer.pbData); }
  OwnedBuffer(const OwnedBuffer&) = delete;
  OwnedBuffer& operator=(const OwnedBuffer&) = delete;
  const char* text() const { return buffer.pbData ? buffer.pbData : ""; }
  QSM_BUFFER buffer;
};

// The status of a failed verification or decryption: a trust error of the
// chain is refused as such; anything else is the system's error, told in
// words.
int32_t FailureStatus(uint32_t reason) {
  if (reason != 0) return kStatusFailed;
  const uint32_t error = platform::GetLastError();
  char text[512];
  SLN_LogEvent(3, kEventWords, FormatSystemError(error, text, sizeof text));
  return static_cast<int32_t>(error | 0x80000000u);
}

}  // namespace

int32_t VerifyReceived(pmstruc* pm, const mime::MimeHeaders& outer, int32_t kind, const MimeString& content,
                       uint32_t* reason, std::optional<MimeString>* out) {
  pm->bFlags |= kInSigned;
  const bool opaque = kind == kQsmOpaqueSigned;
  MimeString verified;
  OwnedBuffer issuer, email;
  const bool ok = opaque ? QSM_VerifyOpaqueSignedEx(content, &verified, &issuer.buffer, &email.buffer, reason)
                         : QSM_VerifyMultipartSignedEx(content, &verified, &issuer.buffer, &email.buffer, reason);
  if (ok) {
    const int32_t status = CheckSenderAddr(pm, outer, email.text());
    if (status >= 0) *out = verified;
    return status;
  }
  const int32_t status = FailureStatus(*reason);
  ReportFailure(static_cast<uint32_t>(status), opaque ? "QSM_VerifyOpaqueSignedEx" : "QSM_VerifyMultipartSignedEx",
                kRoutine);
  SLN_LogEvent(2, kEventWords, "Signature verification error");
  return status;
}

int32_t DecryptReceived(pmstruc* pm, const mime::MimeHeaders& outer, const MimeString& content, uint32_t* reason,
                        std::optional<MimeString>* out) {
  pm->bFlags |= kInEncrypted;
  MimeString decrypted;
  if (QSM_DecryptMessage(content, &decrypted, reason)) {
    // Signed inside: verified either way, or a changed message would pass
    // unchecked with its signature as an attachment.
    const int32_t inner = QSM_AnalyseContent(decrypted);
    if (inner != kQsmOpaqueSigned && inner != kQsmMultipartSigned) {
      *out = decrypted;
      return 0;
    }
    pm->dwContentType |= static_cast<uint32_t>(inner);
    return VerifyReceived(pm, outer, inner, decrypted, reason, out);
  }
  if (!(pm->dwContentType & kQsmOpaqueSigned)) {
    const int32_t status = FailureStatus(*reason);
    ReportFailure(static_cast<uint32_t>(status), "QSM_DecryptMessage", kRoutine);
    return status;
  }
  // Signed data that may also be read without the key.
  pm->bFlags = kInSigned;
  pm->dwContentType = kQsmOpaqueSigned;
  return VerifyReceived(pm, outer, kQsmOpaqueSigned, content, reason, out);
}

}  // namespace stz::incoming
