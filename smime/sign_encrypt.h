// Signing and encryption of outgoing messages. Each routine takes the whole
// message text and, on success only, assigns the protected message text to
// *out and returns 1; 0 on failure (the thread's last error tells more).
// The gateway signs with its working certificate from the "My" stores and
// encrypts for the To, Cc and Bcc recipients' certificates from the
// "AddressBook" stores. Reentrant; never throws.
#pragma once

#include <cstdint>

#include "mime/mime_string.h"

// multipart/signed with a detached signature.
int QSM_SignMultipart(const stz::mime::MimeString& in, stz::mime::MimeString* out);
// The same; *reason is set to 0 on entry and not changed afterwards.
int QSM_SignMultipartEx(const stz::mime::MimeString& in, stz::mime::MimeString* out, uint32_t* reason);
// application/pkcs7-mime, smime-type=signed-data.
int QSM_SignOpaque(const stz::mime::MimeString& in, stz::mime::MimeString* out);
int QSM_SignOpaqueEx(const stz::mime::MimeString& in, stz::mime::MimeString* out, uint32_t* reason);
// application/pkcs7-mime, smime-type=enveloped-data, for every recipient.
int QSM_Encrypt(const stz::mime::MimeString& in, stz::mime::MimeString* out);
