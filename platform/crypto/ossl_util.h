// Owning pointers for OpenSSL objects, for this folder's own use.
#pragma once

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace stz::crypto {

// Deleters that let unique_ptr release each OpenSSL object with its own free function;
// BIO_free_all also frees any BIOs chained after b.
struct BioFree { void operator()(BIO* b) const { BIO_free_all(b); } };
struct CmsFree { void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); } };
struct StoreFree { void operator()(X509_STORE* s) const { X509_STORE_free(s); } };
struct StoreCtxFree { void operator()(X509_STORE_CTX* s) const { X509_STORE_CTX_free(s); } };
// Frees every certificate on the stack before the stack itself, so the stack owns one reference
// per entry.
struct CertStackFree { void operator()(STACK_OF(X509)* s) const { sk_X509_pop_free(s, X509_free); } };

using BioPtr = std::unique_ptr<BIO, BioFree>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, CmsFree>;
using StorePtr = std::unique_ptr<X509_STORE, StoreFree>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, StoreCtxFree>;
using CertStackPtr = std::unique_ptr<STACK_OF(X509), CertStackFree>;

// Everything written into a memory BIO.
inline std::string BioText(BIO* bio) {
  char* data = nullptr;
  // data points into the BIO's own buffer, so the bytes are copied into the string; a length of
  // zero or less gives an empty string.
  long len = BIO_get_mem_data(bio, &data);
  return len > 0 ? std::string(data, static_cast<size_t>(len)) : std::string();
}

}  // namespace stz::crypto
