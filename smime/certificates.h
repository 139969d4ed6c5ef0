// Certificate side of the S/MIME routines: the chain check, the two store
// finders and the issuer and e-mail extractors. Reentrant; nothing is locked.
// Certificates are shared handles: a finder's result belongs to the caller.
#pragma once

#include <cstdint>

#include "platform/crypto/cert_store.h"
#include "platform/crypto/certificate.h"

// Caller-owned output text: a malloc'ed buffer and its size. An extractor
// frees the old buffer and puts a new NUL-terminated text in its place;
// the caller releases it with free().
struct QSM_BUFFER {
  char* pbData = nullptr;
  uint32_t cbData = 0;
};

// Builds the certificate's chain and gives its trust error and info status
// words. TRUE when a chain could be built, whatever its trust status.
bool QSM_CheckCert(const stz::crypto::Certificate& cert, uint32_t* error_status, uint32_t* info_status);

// The error status word of the calling thread's last QSM_CheckCert that
// built a chain (0 before any); lets a tool tell why a signer was refused.
uint32_t QSM_LastChainErrorStatus();

// The first certificate of the store, in store order, that passes the
// chain check (built, error status 0); an invalid handle when none does.
stz::crypto::Certificate QSM_FindValidCertificateInStore(const stz::crypto::CertStore* store);
// The first certificate whose e-mail name equals email (ASCII case ignored)
// and that passes the chain check.
stz::crypto::Certificate QSM_FindByEmail(const stz::crypto::CertStore* store, const char* email);

// The issuer name, most specific part first. 1 on success (also for a null
// out), 0 when the name is empty.
int QSM_ExtractIssuerName(const stz::crypto::Certificate& cert, QSM_BUFFER* out);
// The certificate's e-mail name. 1 on success (also for a null out), 0 when
// it has none.
int QSM_ExtractEmail(const stz::crypto::Certificate& cert, QSM_BUFFER* out);
