/*
 * Wraps OpenSSL CMS to sign, verify, encrypt and decrypt DER messages and to tell their type.
 * Failure paths go through Fail, which empties the OpenSSL error queue and sets the platform last
 * error. Verification hands back the first signer with the certificates the message carried as
 * companions, which chain building then uses as intermediates. DecryptData first picks a candidate
 * with FindRecipient and then decrypts with that certificate's key.
 */
#include "platform/crypto/cms.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/crypto/ossl_util.h"
#include "platform/os/env.h"
#include "platform/os/last_error.h"

namespace stz::crypto {

namespace {

// Always returns false, so callers can write return Fail(code).
bool Fail(uint32_t code) {
  ERR_clear_error();
  platform::SetLastError(code);
  return false;
}

// The BIO reads straight from bytes without copying, so bytes must outlive it.
BioPtr MemIn(const std::string& bytes) {
  return BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// Parses one DER ContentInfo; null when the bytes do not parse.
CmsPtr ParseCms(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  return CmsPtr(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
}

// Two passes: the first call only measures, the second writes into the sized string; *der is set
// only when the written length matches.
bool WriteDer(CMS_ContentInfo* cms, std::string* der) {
  int len = i2d_CMS_ContentInfo(cms, nullptr);
  if (len <= 0) return Fail(kErrFailed);
  std::string out(static_cast<size_t>(len), '\0');
  unsigned char* p = reinterpret_cast<unsigned char*>(out.data());
  if (i2d_CMS_ContentInfo(cms, &p) != len) return Fail(kErrFailed);
  *der = std::move(out);
  return true;
}

// Returns 0 for any type outside the five handled, which ProbeMessageType reports as invalid.
int MessageKind(CMS_ContentInfo* cms) {
  switch (OBJ_obj2nid(CMS_get0_type(cms))) {
    case NID_pkcs7_data: return kCmsData;
    case NID_pkcs7_signed: return kCmsSigned;
    case NID_pkcs7_enveloped: return kCmsEnveloped;
    case NID_pkcs7_signedAndEnveloped: return kCmsSignedAndEnveloped;
    case NID_pkcs7_digest: return kCmsHashed;
    default: return 0;
  }
}

// Signature checks of both kinds; content == nullptr for attached data.
bool Verify(const std::string& der, const std::string* detached, std::string* content,
            Certificate* signer) {
  CmsPtr cms = ParseCms(der);
  if (!cms) return Fail(kErrBadEncoding);
  if (MessageKind(cms.get()) != kCmsSigned) return Fail(kErrInvalidMsgType);
  BioPtr dcont = detached ? MemIn(*detached) : nullptr;
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!out || (detached && !dcont)) return Fail(kErrOutOfMemory);
  // The signer's chain is judged by the caller against the stores.
  const unsigned int flags = CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY;
  if (CMS_verify(cms.get(), nullptr, nullptr, dcont.get(), out.get(), flags) != 1) {
    // The reason of the last queued error picks the code: a missing signer certificate and missing
    // content get their own codes, anything else is a bad signature.
    unsigned long e = ERR_peek_last_error();
    int reason = ERR_GET_REASON(e);
    if (reason == CMS_R_SIGNER_CERTIFICATE_NOT_FOUND) return Fail(kErrSignerNotFound);
    if (reason == CMS_R_NO_CONTENT) return Fail(kErrInvalidMsgType);
    return Fail(kErrBadSignature);
  }
  // The signers stack holds borrowed pointers, so only the stack itself is freed; Share takes its
  // own reference to the first signer before that. Only the first signer is returned.
  STACK_OF(X509)* signers = CMS_get0_signers(cms.get());
  X509* first = signers && sk_X509_num(signers) > 0 ? sk_X509_value(signers, 0) : nullptr;
  if (!first) {
    sk_X509_free(signers);
    return Fail(kErrSignerNotFound);
  }
  std::vector<Certificate> carried;
  STACK_OF(X509)* certs = CMS_get1_certs(cms.get());
  for (int i = 0; certs && i < sk_X509_num(certs); ++i) carried.push_back(Certificate::Adopt(sk_X509_value(certs, i)));
  sk_X509_free(certs);  // the references went to the handles
  *signer = Certificate::Share(first).WithCompanions(std::move(carried));
  sk_X509_free(signers);
  if (content) *content = BioText(out.get());
  ERR_clear_error();
  return true;
}

}  // namespace

// CMS_PARTIAL leaves the structure open so the signer can be added before CMS_final feeds the
// content; with detached the content is left out of the output.
bool SignData(const Certificate& signer, const std::string& content, bool detached, std::string* der) {
  if (!signer.valid()) return Fail(platform::kErrInvalidParameter);
  if (!signer.has_key()) return Fail(kErrNoKey);
  BioPtr in = MemIn(content);
  if (!in) return Fail(kErrOutOfMemory);
  unsigned int flags = CMS_BINARY | CMS_PARTIAL | (detached ? CMS_DETACHED : 0);
  CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  if (!cms) return Fail(kErrOutOfMemory);
  // SHA-1 with RSA and no signed attributes: the form the peers verify.
  if (!CMS_add1_signer(cms.get(), signer.x509(), signer.key(), EVP_sha1(), CMS_BINARY | CMS_NOATTR))
    return Fail(kErrUnknownAlgo);
  if (CMS_final(cms.get(), in.get(), nullptr, flags) != 1) return Fail(kErrFailed);
  return WriteDer(cms.get(), der);
}

// The content is supplied by the caller and nothing is output.
bool VerifyDetached(const std::string& der, const std::string& content, Certificate* signer) {
  return Verify(der, &content, nullptr, signer);
}

bool VerifyAttached(const std::string& der, std::string* content, Certificate* signer) {
  return Verify(der, nullptr, content, signer);
}

// Each recipient gets its own reference for the stack, and one invalid recipient fails the whole
// call before anything is encrypted. The content is encrypted once with triple-DES in CBC mode for
// all recipients.
bool EncryptData(const std::vector<Certificate>& recipients, const std::string& content, std::string* der) {
  if (recipients.empty()) return Fail(platform::kErrInvalidParameter);
  CertStackPtr certs(sk_X509_new_null());
  BioPtr in = MemIn(content);
  if (!certs || !in) return Fail(kErrOutOfMemory);
  for (const auto& r : recipients) {
    if (!r.valid()) return Fail(platform::kErrInvalidParameter);
    X509_up_ref(r.x509());
    sk_X509_push(certs.get(), r.x509());
  }
  CmsPtr cms(CMS_encrypt(certs.get(), in.get(), EVP_des_ede3_cbc(), CMS_BINARY));
  if (!cms) return Fail(kErrFailed);
  return WriteDer(cms.get(), der);
}

// Tries candidates in the order given and returns the first that has a private key and matches a
// key-transport recipient info; other recipient kinds are never matched.
bool FindRecipient(const std::string& der, const std::vector<Certificate>& candidates, Certificate* match) {
  CmsPtr cms = ParseCms(der);
  if (!cms) return Fail(kErrBadEncoding);
  if (MessageKind(cms.get()) != kCmsEnveloped) return Fail(kErrInvalidMsgType);
  STACK_OF(CMS_RecipientInfo)* infos = CMS_get0_RecipientInfos(cms.get());
  for (const auto& c : candidates) {
    if (!c.has_key()) continue;
    for (int i = 0; infos && i < sk_CMS_RecipientInfo_num(infos); ++i) {
      CMS_RecipientInfo* ri = sk_CMS_RecipientInfo_value(infos, i);
      if (CMS_RecipientInfo_type(ri) == CMS_RECIPINFO_TRANS && CMS_RecipientInfo_ktri_cert_cmp(ri, c.x509()) == 0) {
        *match = c;
        ERR_clear_error();
        return true;
      }
    }
  }
  return Fail(kErrNoDecryptCert);
}

// FindRecipient parses its own copy, so the message is parsed a second time here; passing the
// matched certificate lets CMS_decrypt use only that recipient's info.
bool DecryptData(const std::string& der, const std::vector<Certificate>& candidates, std::string* content,
                 Certificate* used) {
  Certificate match;
  if (!FindRecipient(der, candidates, &match)) return false;
  CmsPtr cms = ParseCms(der);
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!cms || !out) return Fail(kErrOutOfMemory);
  if (CMS_decrypt(cms.get(), match.key(), match.x509(), nullptr, out.get(), CMS_BINARY) != 1)
    return Fail(kErrFailed);
  *content = BioText(out.get());
  *used = match;
  ERR_clear_error();
  return true;
}

// *type is written only on success.
bool ProbeMessageType(const std::string& der, uint32_t* type) {
  CmsPtr cms = ParseCms(der);
  if (!cms) return Fail(kErrBadEncoding);
  int kind = MessageKind(cms.get());
  if (kind == 0) return Fail(kErrInvalidMsgType);
  *type = static_cast<uint32_t>(kind);
  return true;
}

// nullptr for any code without a text.
const char* CryptoErrorText(uint32_t code) {
  switch (code) {
    case kErrBadEncoding: return "ASN1 bad tag value met.";
    case kErrInvalidMsgType: return "Invalid cryptographic message type.";
    case kErrHashValue: return "The hash value is not correct.";
    case kErrBadSignature: return "Invalid signature.";
    case kErrSignerNotFound: return "Cannot find the original signer.";
    case kErrNoDecryptCert: return "Cannot find the certificate and private key to use for decryption.";
    case kErrNoKey: return "Cannot find the certificate and private key for decryption.";
    case kErrNotFound: return "Cannot find object or property.";
    case kErrUnknownAlgo: return "Unknown cryptographic algorithm.";
    case kErrFailed: return "Unspecified error";
    case kErrOutOfMemory: return "Not enough memory resources are available to complete this operation.";
    default: return nullptr;
  }
}

}  // namespace stz::crypto
