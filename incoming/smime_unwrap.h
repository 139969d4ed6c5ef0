// The library's own S/MIME on a received message: the signature verified
// (and the sender held against the signer), the content decrypted. Runs on
// the incoming worker's thread over its own record.
#pragma once

#include <cstdint>
#include <optional>

#include "mime/mime_string.h"
#include "pipeline/pmstruc.h"

namespace stz::mime {
class MimeHeaders;
}  // namespace stz::mime

namespace stz::incoming {

// reason: the entry's one reason code (0 at its start), which the S/MIME
// routines set to 1 for a certificate chain's trust error. Each routine
// returns the status of the step and, when the message may be delivered,
// the unwrapped message in *out; every failure is reported.

// Verifies content of kind kQsmMultipartSigned or kQsmOpaqueSigned (sets
// kInSigned), then checks the sender against the signer.
int32_t VerifyReceived(pmstruc* pm, const mime::MimeHeaders& outer, int32_t kind, const mime::MimeString& content,
                       uint32_t* reason, std::optional<mime::MimeString>* out);

// Decrypts enveloped content (sets kInEncrypted); a signed result (opaque
// or multipart/signed) is verified in turn. Content of kind 6 that cannot be decrypted is
// verified as opaque signed data as received.
int32_t DecryptReceived(pmstruc* pm, const mime::MimeHeaders& outer, const mime::MimeString& content,
                        uint32_t* reason, std::optional<mime::MimeString>* out);

}  // namespace stz::incoming
