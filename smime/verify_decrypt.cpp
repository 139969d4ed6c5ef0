/*
 * Unwraps incoming S/MIME messages. Each public entry point runs a worker inside a trace scope
 * that records its 0 or 1 result, and any exception becomes the out-of-memory last error. The
 * workers parse the message, let the crypto layer verify or decrypt the decoded body, and
 * chain-check the certificate that signed it or whose key decrypted it. Only then does
 * ResultMessage build the output: the outer header block, with the three content fields taken from
 * the unwrapped entity, around its body. *out is assigned only after every check has passed.
 */
#include "smime/verify_decrypt.h"

#include <memory>
#include <string>

#include "mime/body.h"
#include "mime/body_part.h"
#include "mime/headers.h"
#include "mime/message.h"
#include "platform/crypto/cms.h"
#include "platform/os/last_error.h"
#include "smime/qsm_log.h"
#include "smime/qsm_mime.h"
#include "smime/system_stores.h"
#include "zudovi/trace_scope.h"

using stz::crypto::Certificate;
using stz::mime::MimeEntity;
using stz::mime::MimeMessage;
using stz::mime::MimeString;
using stz::smime::QsmError;

namespace {

// The content's MIME field replaces the outer ones, or, when the content
// has none, the outer ones go.
void TakeContentField(const MimeEntity& content, MimeMessage& result, const char* name, const char* spelling) {
  if (content.Headers().FindField(name)) {
    stz::smime::SetFieldValue(result, name, spelling, stz::smime::FieldValue(content, name));
  } else {
    stz::smime::RemoveFields(result, name);
  }
}

// The outer header block around the unwrapped content.
MimeString ResultMessage(const MimeEntity& outer, const MimeEntity& content) {
  MimeMessage result;
  stz::smime::CopyHeaderBlock(outer, result);
  // Content without a Content-Type is text/plain by default; an outer
  // S/MIME type must not stay on it.
  TakeContentField(content, result, "content-type", "Content-Type");
  TakeContentField(content, result, "content-transfer-encoding", "Content-Transfer-Encoding");
  TakeContentField(content, result, "content-disposition", "Content-Disposition");
  // The content's body text is copied, then Parse and Assemble rebuild the body and the whole
  // message text from it.
  result.Body().FromString(content.Body().AsString());
  result.Body().Parse();
  result.Assemble();
  return result.AsString();
}

// Chain check of the signer, then its names into the caller's buffers.
bool AcceptSigner(const Certificate& signer, QSM_BUFFER* issuer, QSM_BUFFER* email, uint32_t* reason) {
  uint32_t error = 0, info = 0;
  // A check that cannot run returns false and leaves *reason alone; only a completed check with a
  // nonzero chain error counts as a trust failure.
  if (!QSM_CheckCert(signer, &error, &info)) return false;
  if (error != 0) {
    if (reason) *reason = 1;
    return false;
  }
  // The issuer is written first, so when e-mail extraction fails the issuer buffer has already
  // been filled.
  return QSM_ExtractIssuerName(signer, issuer) && QSM_ExtractEmail(signer, email);
}

bool VerifyMultipart(const MimeString& in, MimeString* out, QSM_BUFFER* issuer, QSM_BUFFER* email,
                     uint32_t* reason) {
  auto message = stz::smime::ParseMessage(in);
  const stz::mime::MimeBody& body = message->Body();
  // The two parts must be the signed content and the signature; any other count fails as an
  // invalid message type.
  if (body.BodyPartCount() != 2) {
    stz::platform::SetLastError(stz::crypto::kErrInvalidMsgType);
    return false;
  }
  const stz::mime::MimeBodyPart& content = body.BodyPartAt(0);
  std::string signature = stz::smime::DecodedBody(body.BodyPartAt(1));
  Certificate signer;
  // The first part's full text, its headers included, is the signed data.
  if (!stz::crypto::VerifyDetached(signature, content.AsString().ToStdString(), &signer)) return false;
  if (!AcceptSigner(signer, issuer, email, reason)) return false;
  *out = ResultMessage(*message, content);
  return true;
}

bool VerifyOpaque(const MimeString& in, MimeString* out, QSM_BUFFER* issuer, QSM_BUFFER* email, uint32_t* reason) {
  auto message = stz::smime::ParseMessage(in);
  std::string content;
  Certificate signer;
  // Opaque signed-data carries the content itself, which VerifyAttached hands back together with
  // the signer.
  if (!stz::crypto::VerifyAttached(stz::smime::DecodedBody(*message), &content, &signer)) return false;
  if (!AcceptSigner(signer, issuer, email, reason)) return false;
  // The recovered content is a MIME entity of its own, parsed so that ResultMessage can take its
  // fields and body.
  auto inner = stz::smime::ParseMessage(MimeString(content));
  *out = ResultMessage(*message, *inner);
  return true;
}

bool Decrypt(const MimeString& in, MimeString* out, uint32_t* reason) {
  auto message = stz::smime::ParseMessage(in);
  std::string der = stz::smime::DecodedBody(*message);
  // Decryption keys come from the "My" stores of both locations; if neither opened there is no key
  // to try.
  stz::smime::SystemStores stores = stz::smime::OpenSystemStores(stz::crypto::kStoreMy);
  if (!stores.any()) return false;
  std::string content;
  Certificate used;
  if (!stz::crypto::DecryptData(der, stores.All(), &content, &used)) {
    QsmError("Couldn't unencrypt message. It's probably not for me.");
    return false;
  }
  uint32_t error = 0, info = 0;
  // The certificate whose key decrypted the message gets the same chain check as a signer, and a
  // trust error sets *reason to 1.
  if (!QSM_CheckCert(used, &error, &info)) return false;
  if (error != 0) {
    if (reason) *reason = 1;
    return false;
  }
  auto inner = stz::smime::ParseMessage(MimeString(content));
  *out = ResultMessage(*message, *inner);
  return true;
}

}  // namespace

bool QSM_VerifyMultipartSignedEx(const MimeString& in, MimeString* out, QSM_BUFFER* issuer, QSM_BUFFER* email,
                                 uint32_t* reason) {
  // result starts at 0, so after an exception both the trace scope and the return see a failure.
  int32_t result = 0;
  stz::TraceScope scope("QSM_VerifyMultipartSignedEx", &result);
  try {
    result = VerifyMultipart(in, out, issuer, email, reason) ? 1 : 0;
  } catch (...) {
    // Every kind of exception is reported the same way, as out of memory.
    stz::platform::SetLastError(stz::crypto::kErrOutOfMemory);
  }
  return result != 0;
}

bool QSM_VerifyOpaqueSignedEx(const MimeString& in, MimeString* out, QSM_BUFFER* issuer, QSM_BUFFER* email,
                              uint32_t* reason) {
  int32_t result = 0;
  stz::TraceScope scope("QSM_VerifyOpaqueSignedEx", &result);
  try {
    result = VerifyOpaque(in, out, issuer, email, reason) ? 1 : 0;
  } catch (...) {
    stz::platform::SetLastError(stz::crypto::kErrOutOfMemory);
  }
  return result != 0;
}

bool QSM_DecryptMessage(const MimeString& in, MimeString* out, uint32_t* reason) {
  int32_t result = 0;
  stz::TraceScope scope("QSM_DecryptMessage", &result);
  try {
    result = Decrypt(in, out, reason) ? 1 : 0;
  } catch (...) {
    stz::platform::SetLastError(stz::crypto::kErrOutOfMemory);
  }
  return result != 0;
}
