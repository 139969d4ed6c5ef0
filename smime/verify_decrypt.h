// Verification and decryption of incoming S/MIME messages. Each takes the
// whole message text and, on success only, assigns to *out a plain message:
// the outer header block with the unwrapped content's Content-Type,
// Content-Transfer-Encoding and Content-Disposition, and its body.
// *reason is set to 1 only when the failure is a trust error of the
// signer's (or the gateway's decryption) certificate chain; callers pass
// it as 0. Reentrant; never throws.
#pragma once

#include <cstdint>

#include "mime/mime_string.h"
#include "smime/certificates.h"

// multipart/signed with a detached signature. The signer's issuer name and
// e-mail address go to the caller's buffers.
bool QSM_VerifyMultipartSignedEx(const stz::mime::MimeString& in, stz::mime::MimeString* out, QSM_BUFFER* issuer,
                                 QSM_BUFFER* email, uint32_t* reason);
// application/pkcs7-mime signed-data.
bool QSM_VerifyOpaqueSignedEx(const stz::mime::MimeString& in, stz::mime::MimeString* out, QSM_BUFFER* issuer,
                              QSM_BUFFER* email, uint32_t* reason);
// application/pkcs7-mime enveloped-data, with a key of the "My" stores.
bool QSM_DecryptMessage(const stz::mime::MimeString& in, stz::mime::MimeString* out, uint32_t* reason);
