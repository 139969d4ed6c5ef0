/*
 * Builds and judges certificate chains with OpenSSL against material read from the Root, CA and
 * CRL store folders of both store locations. CurrentMaterial reads the stores into one shared
 * TrustMaterial and replaces it only when the folder listings change. BuildChain gives its
 * anchors, its intermediates and the caller's certificates to X509_verify_cert, whose callback
 * CollectErrors turns each OpenSSL error into trust status bits without stopping the walk. Results
 * are kept as verdicts keyed by flags and certificate digests and tied to the material object they
 * were built with, so a reload voids them all.
 */
#include "platform/crypto/chain.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <mutex>

#include "platform/crypto/cert_store.h"
#include "platform/crypto/cms.h"
#include "platform/crypto/ossl_util.h"
#include "platform/os/env.h"
#include "platform/os/last_error.h"

namespace stz::crypto {

namespace {

// What the stores offer for chain building, read once and kept until a
// store folder changes.
struct TrustMaterial {
  std::string signature;  // names, sizes and times of the files it was read from
  StorePtr anchors;       // roots and revocation lists
  // Certificates of both CA stores; they are offered to each build as untrusted candidates and
  // never as anchors.
  std::vector<Certificate> intermediates;
};

// Current user first; this order fixes the order of the intermediates and of the signature parts.
const StoreLocation kLocations[] = {StoreLocation::kCurrentUser, StoreLocation::kLocalMachine};

// Lists one folder as "folder|name:size:mtime|..."; e.g. a folder /s/Root holding a.pem of 900
// bytes with mtime 50 gives "/s/Root|a.pem:900:50|". A folder that cannot be listed gives "-|", so
// creating it later still changes the signature.
std::string FolderSignature(const std::string& folder) {
  std::vector<platform::DirEntry> entries;
  if (platform::env()->ListDir(folder, "*", &entries) != 0) return "-|";
  std::string sig = folder + "|";
  for (const auto& e : entries)
    sig += e.name + ":" + std::to_string(e.size) + ":" + std::to_string(e.mtime_unix) + "|";
  return sig;
}

// Six folder signatures in a fixed order: for each location, Root, CA and CRL.
std::string MaterialSignature() {
  std::string sig;
  for (auto where : kLocations)
    for (const char* name : {kStoreRoot, kStoreCA, kStoreCrl}) sig += FolderSignature(StoreFolder(where, name));
  return sig;
}

// Root certificates and revocation lists go into one X509_STORE; CA certificates are only
// collected. Stores that OpenExisting does not return are skipped, and null comes back only when
// the X509_STORE cannot be allocated.
std::shared_ptr<TrustMaterial> LoadMaterial(std::string signature) {
  auto m = std::make_shared<TrustMaterial>();
  m->signature = std::move(signature);
  m->anchors.reset(X509_STORE_new());
  if (!m->anchors) return nullptr;
  for (auto where : kLocations) {
    if (auto roots = CertStore::OpenExisting(where, kStoreRoot))
      for (const auto& c : roots->certificates()) X509_STORE_add_cert(m->anchors.get(), c.x509());
    if (auto cas = CertStore::OpenExisting(where, kStoreCA))
      m->intermediates.insert(m->intermediates.end(), cas->certificates().begin(), cas->certificates().end());
    for (const auto& crl : LoadCrlFolder(StoreFolder(where, kStoreCrl)))
      X509_STORE_add_crl(m->anchors.get(), crl.get());
  }
  ERR_clear_error();  // duplicates in the stores are no failure
  return m;
}

std::mutex g_material_mu;

// The stores are looked at again at most once a second: a root, an
// intermediate or a revocation list put into a store counts from then on.
constexpr int64_t kMaterialRecheckMicros = 1000000;

// Within a second of the last check and with the same StateFolder, the cached material is returned
// without touching the disk. Otherwise the folders are listed outside the lock, so other threads
// are not held up by directory reads, and the material is reloaded only when the signature
// differs. An unchanged signature keeps the same object, so verdicts tied to it stay usable. If
// LoadMaterial returns null the cache holds null and the next call tries again.
std::shared_ptr<TrustMaterial> CurrentMaterial() {
  static auto* cached = new std::shared_ptr<TrustMaterial>();
  static auto* cached_home = new std::string();
  static int64_t checked_at = 0;
  const std::string home = StateFolder();
  const int64_t now = platform::env()->NowMicros();
  {
    std::lock_guard<std::mutex> lock(g_material_mu);
    if (*cached && *cached_home == home && now - checked_at < kMaterialRecheckMicros) return *cached;
  }
  std::string sig = MaterialSignature();
  std::lock_guard<std::mutex> lock(g_material_mu);
  // Two threads may both compute a signature here; the second finds it equal and keeps the first
  // thread's material.
  if (!*cached || (*cached)->signature != sig) *cached = LoadMaterial(std::move(sig));
  *cached_home = home;
  checked_at = now;
  return *cached;
}

// Maps one OpenSSL verify error, raised at the certificate current, to trust error bits. Any code
// not listed becomes kTrustInvalidExtension, so an unlisted error still marks the status.
uint32_t MapVerifyError(int err, X509* current) {
  switch (err) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return kTrustNotTimeValid;
    case X509_V_ERR_CERT_REVOKED:
      return kTrustIsRevoked;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
      return kTrustNotSignatureValid;
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
    case X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE:
      return kTrustNotValidForUsage;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return kTrustUntrustedRoot;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return kTrustIsPartialChain;
    case X509_V_ERR_CERT_REJECTED:
      return kTrustExplicitDistrust;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_PROXY_PATH_LENGTH_EXCEEDED:
      return kTrustInvalidBasicConstraints;
    case X509_V_ERR_INVALID_EXTENSION:
    case X509_V_ERR_INVALID_NON_CA:
      return kTrustInvalidExtension;
    case X509_V_ERR_INVALID_POLICY_EXTENSION:
      return kTrustInvalidPolicyConstraints;
    case X509_V_ERR_NO_EXPLICIT_POLICY:
      return kTrustNoIssuanceChainPolicy;
    case X509_V_ERR_PERMITTED_VIOLATION:
      return kTrustNotPermittedNameConstraint;
    case X509_V_ERR_EXCLUDED_VIOLATION:
      return kTrustExcludedNameConstraint;
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
      return kTrustUnsupportedNameConstraint;
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
      return kTrustInvalidNameConstraints;
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
      return kTrustUnsupportedCriticalExt;
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
    case X509_V_ERR_CA_MD_TOO_WEAK:
      return kTrustNotStrongSigned;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
      // Only a certificate that names where its list lives misses one.
      if (current && X509_get_ext_by_NID(current, NID_crl_distribution_points, -1) < 0) return 0;
      return kTrustRevocationUnknown | kTrustOfflineRevocation;
    // A list that is present but stale, badly signed or out of scope counts as unknown revocation,
    // the same as a missing one.
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN:
    case X509_V_ERR_DIFFERENT_CRL_SCOPE:
    case X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION:
      return kTrustRevocationUnknown | kTrustOfflineRevocation;
    default:
      return kTrustInvalidExtension;
  }
}

// ok == 0 marks a problem at the current certificate; its bits are ORed into the ChainStatus that
// BuildChain set as the context's app data, which must be set before X509_verify_cert runs.
int CollectErrors(int ok, X509_STORE_CTX* ctx) {
  if (!ok) {
    auto* status = static_cast<ChainStatus*>(X509_STORE_CTX_get_app_data(ctx));
    status->error |= MapVerifyError(X509_STORE_CTX_get_error(ctx), X509_STORE_CTX_get_current_cert(ctx));
  }
  return 1;  // go on: every problem of the chain is told, not just the first
}

// Walks the built chain leaf first, taking entry i+1 as the issuer of entry i and a self-signed
// entry as its own issuer. A link counts as a key match when the authority key identifier equals
// the issuer's subject key identifier, else as a name match when the names agree. Bits are ORed
// over all links, so a chain with one link of each kind carries both. A last entry that is not
// self-signed has no issuer and adds nothing.
uint32_t InfoBits(STACK_OF(X509)* chain, uint32_t error) {
  uint32_t info = 0;
  int n = chain ? sk_X509_num(chain) : 0;
  for (int i = 0; i < n; ++i) {
    X509* cert = sk_X509_value(chain, i);
    bool self_signed = (X509_get_extension_flags(cert) & EXFLAG_SS) != 0;
    X509* issuer = self_signed ? cert : (i + 1 < n ? sk_X509_value(chain, i + 1) : nullptr);
    if (self_signed) info |= kInfoIsSelfSigned;
    if (!issuer) continue;
    const ASN1_OCTET_STRING* akid = X509_get0_authority_key_id(cert);
    const ASN1_OCTET_STRING* skid = X509_get0_subject_key_id(issuer);
    if (akid && skid && ASN1_OCTET_STRING_cmp(akid, skid) == 0) {
      info |= kInfoKeyMatchIssuer;
    } else if (X509_NAME_cmp(X509_get_issuer_name(cert), X509_get_subject_name(issuer)) == 0) {
      info |= kInfoNameMatchIssuer;
    }
  }
  // This bit means only that neither a partial chain nor an untrusted root was reported.
  if (!(error & (kTrustIsPartialChain | kTrustUntrustedRoot))) info |= kInfoHasPreferredIssuer;
  return info;
}

// Verdicts of recent chain builds. A verdict holds while the stores are
// unchanged, for at most kVerdictSeconds and never past the end of the
// validity of a certificate of its chain.
constexpr int64_t kVerdictSeconds = 60;
// When full, the whole map is dropped rather than single entries evicted.
constexpr size_t kMaxVerdicts = 512;

// material ties the verdict to the exact TrustMaterial object it was built with; expires is in
// Unix seconds.
struct Verdict {
  ChainStatus status;
  std::shared_ptr<TrustMaterial> material;
  int64_t expires = 0;
};

std::mutex g_verdict_mu;
std::map<std::string, Verdict>& Verdicts() {
  static auto* verdicts = new std::map<std::string, Verdict>();
  return *verdicts;
}

// Appends the raw 20-byte SHA-1 digest of cert; when hashing fails nothing is appended.
void AppendDigest(X509* cert, std::string* key) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (X509_digest(cert, EVP_sha1(), md, &len)) key->append(reinterpret_cast<char*>(md), len);
}

// The key is the flags' native bytes, then the digests of cert, of extra in order, then of cert's
// companions. The same extra certificates in another order give another key and a fresh build.
std::string VerdictKey(const Certificate& cert, const std::vector<Certificate>& extra, uint32_t flags) {
  std::string key(reinterpret_cast<const char*>(&flags), sizeof flags);
  AppendDigest(cert.x509(), &key);
  for (const std::vector<Certificate>* list : {&extra, &cert.companions()})
    for (const auto& c : *list) AppendDigest(c.x509(), &key);
  return key;
}

// Returns the smaller of limit and the earliest notAfter of the chain, in Unix seconds. E.g. now
// 1000 gives limit 1060; a chain certificate ending at 1030 makes the verdict expire at 1030.
// Certificates whose time cannot be compared are skipped, and if the epoch time cannot be
// allocated limit comes back unchanged.
int64_t EarliestEnd(STACK_OF(X509)* chain, int64_t limit) {
  // Seconds since 1970 as OpenSSL counts them: the C library's timegm is not everywhere.
  ASN1_TIME* epoch = ASN1_TIME_set(nullptr, 0);
  for (int i = 0; epoch && chain && i < sk_X509_num(chain); ++i) {
    int days = 0, secs = 0;
    if (ASN1_TIME_diff(&days, &secs, epoch, X509_get0_notAfter(sk_X509_value(chain, i))) == 1)
      limit = std::min<int64_t>(limit, int64_t{days} * 86400 + secs);
  }
  ASN1_TIME_free(epoch);
  return limit;
}

// A hit needs the same key, the very same material object by pointer and now before expires.
bool CachedVerdict(const std::string& key, const std::shared_ptr<TrustMaterial>& material, int64_t now,
                   ChainStatus* status) {
  std::lock_guard<std::mutex> lock(g_verdict_mu);
  auto it = Verdicts().find(key);
  if (it == Verdicts().end() || it->second.material != material || now >= it->second.expires) return false;
  *status = it->second.status;
  return true;
}

void KeepVerdict(const std::string& key, const std::shared_ptr<TrustMaterial>& material, int64_t expires,
                 const ChainStatus& status) {
  std::lock_guard<std::mutex> lock(g_verdict_mu);
  if (Verdicts().size() >= kMaxVerdicts) Verdicts().clear();
  Verdicts()[key] = Verdict{status, material, expires};
}

}  // namespace

// status is zeroed first, so each false return leaves it at zero. The untrusted list holds store
// intermediates, then extra, then companions, each with a reference taken for the stack.
// Verification problems do not fail the call: CollectErrors records them in found and lets
// verification go on; only a negative return from X509_verify_cert gives false. The verdict is
// kept with the chain OpenSSL built.
bool BuildChain(const Certificate& cert, const std::vector<Certificate>& extra, uint32_t flags,
                ChainStatus* status) {
  *status = ChainStatus();
  if (!cert.valid()) {
    platform::SetLastError(platform::kErrInvalidParameter);
    return false;
  }
  std::shared_ptr<TrustMaterial> material = CurrentMaterial();
  const int64_t now = platform::env()->NowUnix();
  const std::string key = VerdictKey(cert, extra, flags);
  if (material && CachedVerdict(key, material, now, status)) return true;
  StoreCtxPtr ctx(X509_STORE_CTX_new());
  CertStackPtr untrusted(sk_X509_new_null());
  // Null material means LoadMaterial could not allocate its store; it is reported like the other
  // allocation failures.
  if (!material || !ctx || !untrusted) {
    platform::SetLastError(kErrOutOfMemory);
    return false;
  }
  for (const std::vector<Certificate>* list :
       std::initializer_list<const std::vector<Certificate>*>{&material->intermediates, &extra, &cert.companions()})
    for (const auto& c : *list) {
      X509_up_ref(c.x509());
      sk_X509_push(untrusted.get(), c.x509());
    }
  if (!X509_STORE_CTX_init(ctx.get(), material->anchors.get(), cert.x509(), untrusted.get())) {
    ERR_clear_error();
    platform::SetLastError(kErrFailed);
    return false;
  }
  ChainStatus found;
  X509_STORE_CTX_set_app_data(ctx.get(), &found);
  X509_STORE_CTX_set_verify_cb(ctx.get(), CollectErrors);
  unsigned long vflags = 0;
  // Without kChainRevocationCheckChain no revocation list is consulted; with it every certificate
  // of the chain is checked, not only the leaf.
  if (flags & kChainRevocationCheckChain) vflags |= X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL;
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_flags(param, vflags);
  // Correspondents' CAs may still sign with SHA-1: this build judges them by
  // the chain rules alone, whatever security level the process runs at.
  X509_VERIFY_PARAM_set_auth_level(param, 0);
  int rc = X509_verify_cert(ctx.get());
  if (rc < 0) {
    ERR_clear_error();
    platform::SetLastError(kErrFailed);
    return false;
  }
  found.info = InfoBits(X509_STORE_CTX_get0_chain(ctx.get()), found.error);
  KeepVerdict(key, material, EarliestEnd(X509_STORE_CTX_get0_chain(ctx.get()), now + kVerdictSeconds), found);
  ERR_clear_error();
  *status = found;
  return true;
}

// One text per set bit that has an entry, in table order; bits without an entry are ignored. The
// bit values are those of the kTrust constants.
std::vector<const char*> TrustErrorTexts(uint32_t error) {
  static const struct {
    uint32_t bit;
    const char* text;
  } kTexts[] = {
      {0x00000001, "This certificate or one of the certificates in the certificate chain is not time-valid."},
      {0x00000004, "Trust for this certificate or one of the certificates in the certificate chain has been revoked."},
      {0x00000008, "The certificate or one of the certificates in the certificate chain does not have a valid signature."},
      {0x00000010, "The certificate or certificate chain is not valid for its proposed usage."},
      {0x00000020, "The certificate or certificate chain is based on an untrusted root."},
      {0x00000040, "The revocation status of the certificate or one of the certificates in the certificate chain is unknown."},
      {0x00000080, "One of the certificates in the chain was issued by a certification authority that the original certificate had certified."},
      {0x00000100, "One of the certificates has an extension that is not valid."},
      {0x00000200, "The certificate or one of the certificates in the certificate chain has a policy constraints extension, and one of the issued certificates has a disallowed policy mapping extension or does not have a required issuance policies extension."},
      {0x00000400, "The certificate or one of the certificates in the certificate chain has a basic constraints extension, and either the certificate cannot be used to issue other certificates, or the chain path length has been exceeded."},
      {0x00000800, "The certificate or one of the certificates in the certificate chain has a name constraints extension that is not valid."},
      {0x00001000, "The certificate or one of the certificates in the certificate chain has a name constraints extension that contains unsupported fields."},
      {0x00002000, "The certificate or one of the certificates in the certificate chain has a name constraints extension and a name constraint is missing for one of the name choices in the end certificate."},
      {0x00004000, "The certificate or one of the certificates in the certificate chain has a name constraints extension, and there is not a permitted name constraint for one of the name choices in the end certificate."},
      {0x00008000, "The certificate or one of the certificates in the certificate chain has a name constraints extension, and one of the name choices in the end certificate is explicitly excluded."},
      {0x00010000, "The certificate chain is not complete."},
      {0x01000000, "The revocation status of the certificate or one of the certificates in the certificate chain is either offline or stale."},
      {0x02000000, "The end certificate does not have any resultant issuance policies, and one of the issuing certification authority certificates has a policy constraints extension requiring it."},
      {0x04000000, "The certificate is explicitly distrusted."},
      {0x08000000, "The certificate does not support a critical extension."},
      {0x00100000, "The certificate has not been strong signed. Typically this indicates that the MD2 or MD5 hashing algorithms were used to create a hash of the certificate."},
  };
  std::vector<const char*> out;
  for (const auto& t : kTexts)
    if (error & t.bit) out.push_back(t.text);
  return out;
}

// Fixed order whatever the bits; unknown bits are ignored.
std::vector<const char*> TrustInfoTexts(uint32_t info) {
  std::vector<const char*> out;
  if (info & kInfoKeyMatchIssuer) out.push_back("issuer matched by key identifier");
  if (info & kInfoNameMatchIssuer) out.push_back("issuer matched by name");
  if (info & kInfoIsSelfSigned) out.push_back("self-signed certificate in the chain");
  if (info & kInfoHasPreferredIssuer) out.push_back("chain ends at a trusted root");
  return out;
}

}  // namespace stz::crypto
