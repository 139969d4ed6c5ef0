// The sender of a signed message against its signer: the From address must
// be the e-mail address of the signing certificate when "InputMessageFlags"
// asks for it. Runs on the incoming worker's thread.
#pragma once

#include <cstdint>

#include "pipeline/pmstruc.h"

namespace stz::mime {
class MimeHeaders;
}  // namespace stz::mime

namespace stz::incoming {

// "InputMessageFlags" bits of the test.
constexpr uint32_t kInputSenderIsSigner = 0x100;
constexpr uint32_t kInputSenderMismatchOnlyReported = 0x4000;

// 0 when accepted (or not asked for); kStatusFailed when From is missing or
// differs from cert_email (ASCII case ignored), unless a mismatch is only
// to be reported. Reports either way.
int32_t CheckSenderAddr(pmstruc* pm, const mime::MimeHeaders& headers, const char* cert_email);

}  // namespace stz::incoming
