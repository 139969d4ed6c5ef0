/*
 * Checks certificate chains and picks certificates out of stores for the S/MIME routines.
 * QSM_CheckCert first builds a chain from cached revocation data only, rebuilds online when
 * revocation stays unknown, and records the error status per thread. The two finders walk a store
 * in order and return the first candidate whose chain builds with error status 0; otherwise they
 * set the not-found last error. The extractors copy the issuer or e-mail name into a caller buffer
 * through PutText.
 */
#include "smime/certificates.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/crypto/chain.h"
#include "platform/crypto/cms.h"
#include "platform/crypto/lookup.h"
#include "platform/os/env.h"
#include "platform/os/last_error.h"
#include "smime/qsm_log.h"
#include "zudovi/trace_scope.h"

using stz::crypto::Certificate;
using stz::smime::QsmError;
using stz::smime::QsmTrace;

namespace {

// The first build consults only cached revocation data; the second, without the cache-only flag,
// is tried only when the first leaves revocation unknown or offline.
constexpr uint32_t kFirstBuildFlags = stz::crypto::kChainRevocationCheckChain | stz::crypto::kChainRevocationCacheOnly;
constexpr uint32_t kSecondBuildFlags = stz::crypto::kChainRevocationCheckChain;
constexpr uint32_t kRevocationNotKnown = stz::crypto::kTrustRevocationUnknown | stz::crypto::kTrustOfflineRevocation;
constexpr size_t kNameMax = 1023;  // names are looked at up to this length
// Kept per thread, so checks on other threads do not change what QSM_LastChainErrorStatus reports
// here.
thread_local uint32_t t_last_chain_error = 0;

std::string Cut(std::string s) {
  // Trims names both before tracing and before the e-mail comparison, so an e-mail name longer
  // than 1023 characters is compared by its first 1023 only.
  if (s.size() > kNameMax) s.resize(kNameMax);
  return s;
}

bool Build(const Certificate& cert, uint32_t flags, stz::crypto::ChainStatus* status) {
  // A failed build returns false before status is read or traced.
  if (!stz::crypto::BuildChain(cert, {}, flags, status)) return false;
  QsmTrace("The certificate chain has been created. Flags: 0x%lX; dwErrorStatus = 0x%lX",
           static_cast<unsigned long>(flags), static_cast<unsigned long>(status->error));
  return true;
}

// The chain check as the finders use it; traces why a candidate is passed over.
bool PassesCheck(const Certificate& cert) {
  uint32_t error = 0, info = 0;
  bool built = QSM_CheckCert(cert, &error, &info);
  // Rejects both a chain that could not be built and one that was built with any trust error bit
  // set.
  if (built && error == 0) return true;
  QsmTrace(built ? "QSM_CheckCert returned TRUE; error = 0x%lX" : "QSM_CheckCert returned FALSE; error = 0x%lX",
           static_cast<unsigned long>(error));
  return false;
}

int PutText(const std::string& text, QSM_BUFFER* out) {
  // The old buffer is freed first, so out must hold null or a malloc'ed pointer; on allocation
  // failure out is left with a null buffer and size 0.
  std::free(out->pbData);
  out->pbData = static_cast<char*>(std::malloc(text.size() + 1));
  out->cbData = 0;
  if (!out->pbData) {
    stz::platform::SetLastError(stz::platform::kErrNotEnoughMemory);
    return 0;
  }
  std::memcpy(out->pbData, text.c_str(), text.size() + 1);
  // The size counts the terminating NUL, e.g. 4 for "x@y".
  out->cbData = static_cast<uint32_t>(text.size() + 1);
  return 1;
}

}  // namespace

bool QSM_CheckCert(const Certificate& cert, uint32_t* error_status, uint32_t* info_status) {
  int32_t result = 0;
  // The trace scope watches result, which becomes 1 only on the success path.
  stz::TraceScope scope("QSM_CheckCert", &result);
  stz::crypto::ChainStatus status;
  bool built = Build(cert, kFirstBuildFlags, &status);
  // The chain is rebuilt only when revocation could not be decided from the cache; a chain with
  // other errors is kept as it is.
  if (built && (status.error & kRevocationNotKnown)) {
    QsmTrace("Could not determine revocation status. Call again with CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY cleared.");
    built = Build(cert, kSecondBuildFlags, &status);
  }
  // The status outputs and the thread-local word are written only when a chain was built.
  if (!built) {
    QsmError("The certificate chain could not be created.");
    return false;
  }
  *error_status = status.error;
  *info_status = status.info;
  t_last_chain_error = status.error;
  // Each error bit set in the status produces one trace line with its text.
  for (const char* text : stz::crypto::TrustErrorTexts(status.error)) QsmTrace("%s", text);
  result = 1;
  return true;
}

uint32_t QSM_LastChainErrorStatus() { return t_last_chain_error; }

Certificate QSM_FindValidCertificateInStore(const stz::crypto::CertStore* store) {
  int32_t found = 0;
  stz::TraceScope scope("QSM_FindValidCertificateInStore", &found);
  QsmTrace("QSM_FindValidCertificateInStore; hCertStore: %p", static_cast<const void*>(store));
  // A null store returns an invalid handle without setting the last error.
  if (!store) return {};
  for (const Certificate& cert : store->certificates()) {
    QsmTrace("Found cert: issuer = %s, serial = %s", Cut(cert.IssuerName()).c_str(), cert.SerialHex().c_str());
    if (PassesCheck(cert)) {
      QsmTrace("Found valid cert: subjname = %s, serial = %s", Cut(cert.SubjectName()).c_str(),
               cert.SerialHex().c_str());
      found = 1;
      return cert;
    }
  }
  // Reached when the store is empty or no certificate passes the check.
  stz::platform::SetLastError(stz::crypto::kErrNotFound);
  return {};
}

Certificate QSM_FindByEmail(const stz::crypto::CertStore* store, const char* email) {
  int32_t found = 0;
  stz::TraceScope scope("QSM_FindByEmail", &found);
  QsmTrace("QSM_FindByEmail; hCertStore: %p", static_cast<const void*>(store));
  if (!store || !email) return {};
  for (const Certificate& cert : store->certificates()) {
    std::string name = Cut(cert.EmailName());
    // Certificates without an e-mail name are skipped before the more costly chain check.
    if (name.empty() || !stz::crypto::SameEmail(name, email)) continue;
    if (PassesCheck(cert)) {
      QsmTrace("Found valid cert with subject email: %s", name.c_str());
      found = 1;
      return cert;
    }
  }
  stz::platform::SetLastError(stz::crypto::kErrNotFound);
  return {};
}

int QSM_ExtractIssuerName(const Certificate& cert, QSM_BUFFER* out) {
  // A null out counts as success with nothing written.
  if (!out) return 1;
  std::string name = cert.IssuerName(true);
  if (name.empty()) {
    QsmError("Error getting issuer name from a certificate");
    stz::platform::SetLastError(stz::crypto::kErrNotFound);
    return 0;
  }
  // When PutText fails, it has already set the out-of-memory last error.
  if (!PutText(name, out)) return 0;
  QsmTrace("Extracted issuer name from a certificate: %s", name.c_str());
  return 1;
}

int QSM_ExtractEmail(const Certificate& cert, QSM_BUFFER* out) {
  if (!out) return 1;
  std::string email = cert.EmailName();
  if (email.empty()) {
    QsmError("Error getting email from a certificate");
    stz::platform::SetLastError(stz::crypto::kErrNotFound);
    return 0;
  }
  if (!PutText(email, out)) return 0;
  QsmTrace("Extracted email from a certificate: %s", email.c_str());
  return 1;
}
