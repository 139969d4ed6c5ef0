/*
 * Signs or encrypts a MIME message with S/MIME. Each entry point parses the input and cuts out the
 * inner entity: its Content-Type, its transfer encoding and its body. Signing uses the first valid
 * certificate of the My stores; encryption uses an address-book certificate for every To, Cc and
 * Bcc address. The result is a new message carrying a copy of the input's header block with its
 * Content-Type replaced. It is either multipart/signed, holding the inner entity and a detached
 * signature part, or application/pkcs7-mime, holding the base64 CMS data. Failures return 0, and
 * exceptions set the out-of-memory last error.
 */
#include "smime/sign_encrypt.h"

#include <memory>
#include <string>
#include <vector>

#include "mime/body.h"
#include "mime/body_part.h"
#include "mime/disposition_type.h"
#include "mime/factory.h"
#include "mime/field.h"
#include "mime/headers.h"
#include "mime/mechanism.h"
#include "mime/media_type.h"
#include "mime/message.h"
#include "mime/parameter.h"
#include "platform/crypto/cms.h"
#include "platform/os/last_error.h"
#include "smime/certificates.h"
#include "smime/qsm_log.h"
#include "smime/qsm_mime.h"
#include "smime/recipients.h"
#include "smime/system_stores.h"
#include "zudovi/trace_scope.h"

using stz::crypto::Certificate;
using stz::mime::MimeMessage;
using stz::mime::MimeString;
using stz::smime::QsmError;
using stz::smime::QsmTrace;

namespace {

// The part of the message that is protected: its Content-Type, its
// Content-Transfer-Encoding when it has one, and its body, unchanged.
MimeString InnerEntity(const MimeMessage& input) {
  MimeMessage inner;
  // The original Content-Type text, parameters included, is carried over, so the protected entity
  // describes the same content.
  stz::smime::SetFieldValue(inner, "content-type", "Content-Type", stz::smime::FieldValue(input, "content-type"));
  if (input.Headers().HasContentTransferEncoding())
    stz::smime::SetFieldValue(inner, "content-transfer-encoding", "Content-Transfer-Encoding",
                              stz::smime::FieldValue(input, "content-transfer-encoding"));
  // Copied as text and parsed again without transfer decoding, so the protected body matches the
  // input body.
  inner.Body().FromString(input.Body().AsString());
  inner.Body().Parse();
  inner.Assemble();
  return inner.AsString();
}

// The gateway's own certificate: the current user's, else the machine's.
Certificate WorkingCertificate() {
  stz::smime::SystemStores stores = stz::smime::OpenSystemStores(stz::crypto::kStoreMy);
  if (!stores.any()) return {};
  Certificate cert;
  int index = 0;
  // Stores are tried in order; the first one whose finder returns a valid certificate wins, and
  // each failure is logged with its index.
  for (const stz::crypto::CertStore* store : stores.InOrder()) {
    cert = QSM_FindValidCertificateInStore(store);
    if (cert.valid()) {
      QsmTrace("QSM_GetWorkingCert[%d] succeeded.", index);
      return cert;
    }
    // index advances only on failure, so it counts the stores that failed.
    QsmError("QSM_GetWorkingCert[%d] error.", index++);
  }
  return cert;
}

bool Sign(const MimeString& content, bool detached, std::string* der) {
  Certificate signer = WorkingCertificate();
  if (!signer.valid()) return false;
  // detached gives a signature without content for multipart/signed; false embeds the content for
  // opaque signing.
  if (!stz::crypto::SignData(signer, content.ToStdString(), detached, der)) {
    QsmError("Error getting signed BLOB");
    return false;
  }
  QsmTrace("The size of the BLOB is %d.", static_cast<int>(der->size()));
  QsmTrace("The message was signed successfully.");
  return true;
}

// A new parameter from its text, e.g. "micalg=SHA1".
stz::mime::MimeParameter* NewParameter(const char* text) {
  auto* p = new stz::mime::MimeParameter(MimeString(text), nullptr);
  p->Parse();
  p->SetModified();  // written again: with its value in quotes
  return p;
}

// Content-Type becomes type_text with the given parameters only.
stz::mime::MimeMediaType& ResetContentType(MimeMessage& message, const char* type_text) {
  message.Headers().ContentType();  // makes the field when it is missing
  // Replacing the whole body text drops earlier parameters such as charset or boundary, so callers
  // append exactly the ones they need.
  message.Headers().FindField("content-type")->SetFieldBodyText(MimeString(type_text));
  return message.Headers().ContentType();
}

std::unique_ptr<MimeMessage> MultipartSigned(const MimeMessage& input, const MimeString& inner,
                                             const std::string& signature) {
  auto out = std::make_unique<MimeMessage>();
  stz::smime::CopyHeaderBlock(input, *out);
  auto& type = ResetContentType(*out, "multipart/signed");
  // These two parameters are the ones AnalyseParsed requires to report kQsmMultipartSigned.
  type.AppendParameter(NewParameter("protocol=\"application/pkcs7-signature\""));
  type.AppendParameter(NewParameter("micalg=SHA1"));
  type.CreateBoundary(0);

  // The first part is parsed from the exact text that was signed, so the signature covers its
  // bytes.
  auto first = stz::mime::NewBodyPart(inner, &out->Body());
  first->Parse();
  out->Body().AppendBodyPart(std::move(first));

  auto second = std::make_unique<stz::mime::MimeBodyPart>();
  auto& sig_type = second->Headers().ContentType();
  sig_type.SetTypeText("application");
  sig_type.SetSubtypeText("pkcs7-signature");
  sig_type.SetName("smime.p7s");
  second->Headers().ContentTransferEncoding().SetEncoding(stz::mime::kMimeEncodingBase64);
  auto& disposition = second->Headers().ContentDisposition();
  disposition.SetDispositionText("attachment");
  disposition.SetFileName("smime.p7s");
  // The DER signature is base64-encoded in 76-character lines, matching the base64 transfer
  // encoding set on this part.
  second->Body().FromString(stz::smime::Base64Lines(signature));
  out->Body().AppendBodyPart(std::move(second));
  out->Assemble();
  return out;
}

// application/pkcs7-mime of the given smime-type around der.
std::unique_ptr<MimeMessage> Pkcs7Mime(const MimeMessage& input, const char* smime_type, const std::string& der) {
  auto out = std::make_unique<MimeMessage>();
  stz::smime::CopyHeaderBlock(input, *out);
  auto& type = ResetContentType(*out, "application/pkcs7-mime");
  type.AppendParameter(NewParameter(smime_type));
  type.SetName("smime.p7m");
  out->Headers().ContentTransferEncoding().SetEncoding(stz::mime::kMimeEncodingBase64);
  auto& disposition = out->Headers().ContentDisposition();
  disposition.SetDispositionText("attachment");
  disposition.SetFileName("smime.p7m");
  // The CMS data goes into the body itself, whose transfer encoding was set to base64 above.
  out->Body().FromString(stz::smime::Base64Lines(der));
  out->Assemble();
  return out;
}

int SignMultipart(const MimeString& in, MimeString* out) {
  try {
    auto input = stz::smime::ParseMessage(in);
    MimeString inner = InnerEntity(*input);
    std::string signature;
    if (!Sign(inner, true, &signature)) return 0;
    *out = MultipartSigned(*input, inner, signature)->AsString();
    return 1;
  } catch (...) {
    stz::platform::SetLastError(stz::crypto::kErrOutOfMemory);
    return 0;
  }
}

int SignOpaque(const MimeString& in, MimeString* out) {
  try {
    auto input = stz::smime::ParseMessage(in);
    std::string der;
    if (!Sign(InnerEntity(*input), false, &der)) return 0;
    *out = Pkcs7Mime(*input, "smime-type=signed-data", der)->AsString();
    return 1;
  } catch (...) {
    stz::platform::SetLastError(stz::crypto::kErrOutOfMemory);
    return 0;
  }
}

}  // namespace

int QSM_SignMultipart(const MimeString& in, MimeString* out) {
  int result = 0;
  stz::TraceScope scope("QSM_SignMultipart", &result);
  return result = SignMultipart(in, out);
}

int QSM_SignMultipartEx(const MimeString& in, MimeString* out, uint32_t* reason) {
  int result = 0;
  stz::TraceScope scope("QSM_SignMultipartEx", &result);
  // reason is zeroed and not otherwise used; the outcome is the same as that of QSM_SignMultipart.
  if (reason) *reason = 0;
  return result = SignMultipart(in, out);
}

int QSM_SignOpaque(const MimeString& in, MimeString* out) {
  int result = 0;
  stz::TraceScope scope("QSM_SignOpaque", &result);
  return result = SignOpaque(in, out);
}

int QSM_SignOpaqueEx(const MimeString& in, MimeString* out, uint32_t* reason) {
  int result = 0;
  stz::TraceScope scope("QSM_SignOpaque", &result);
  if (reason) *reason = 0;
  return result = SignOpaque(in, out);
}

int QSM_Encrypt(const MimeString& in, MimeString* out) {
  int result = 0;
  stz::TraceScope scope("QSM_Encrypt", &result);
  try {
    auto input = stz::smime::ParseMessage(in);
    MimeString inner = InnerEntity(*input);
    stz::smime::SystemStores stores = stz::smime::OpenSystemStores(stz::crypto::kStoreAddressBook);
    // Without any address-book store, the call fails before any recipient is looked up.
    if (!stores.any()) return 0;
    std::vector<Certificate> recipients;
    for (const std::string& address : stz::smime::RecipientAddresses(*input)) {
      Certificate cert;
      // Each store is searched in order until one yields a valid certificate.
      for (const stz::crypto::CertStore* store : stores.InOrder())
        if (!cert.valid()) cert = QSM_FindByEmail(store, address.c_str());
      // A single address without a usable certificate fails the whole message.
      if (!cert.valid()) {
        QsmError("QSM_FindByEmail(%s) error.", address.c_str());
        stz::platform::SetLastError(stz::crypto::kErrNotFound);
        return 0;
      }
      QsmTrace("QSM_FindByEmail(%s) succeeded.", address.c_str());
      recipients.push_back(cert);
    }
    std::string der;
    if (!stz::crypto::EncryptData(recipients, inner.ToStdString(), &der)) {
      // The trace text differs when no mailbox was found in To, Cc or Bcc.
      QsmError(recipients.empty() ? "Getting encrypted BLOB size failed" : "Error getting encrypted BLOB");
      return 0;
    }
    QsmTrace("The size of the BLOB is %d.", static_cast<int>(der.size()));
    QsmTrace("The message was encrypted successfully.");
    *out = Pkcs7Mime(*input, "smime-type=enveloped-data", der)->AsString();
    return result = 1;
  } catch (...) {
    stz::platform::SetLastError(stz::crypto::kErrOutOfMemory);
    return 0;
  }
}
