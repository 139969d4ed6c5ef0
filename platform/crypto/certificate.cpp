/*
 * Wraps an OpenSSL certificate and optional private key in shared handles and renders its subject,
 * issuer, serial, e-mail name and encodings as text. ParseCertAndKey reads PEM or DER and keeps a
 * PEM private key only when it matches the certificate. LoadCertificateFile puts parsing behind a
 * per-path cache keyed on file size and modification time. Copies of a Certificate share the same
 * X509 and key handles, while WithCompanions gives a copy its own list of companion certificates.
 */
#include "platform/crypto/certificate.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <map>
#include <mutex>

#include "platform/crypto/cert_store.h"
#include "platform/crypto/cms.h"
#include "platform/crypto/ossl_util.h"
#include "platform/os/env.h"
#include "platform/os/last_error.h"
#include "platform/qncom/state_files.h"

namespace stz::crypto {

Certificate Certificate::Adopt(X509* cert, EVP_PKEY* key) {
  Certificate c;
  // Takes over the caller's references; a null pointer leaves that handle empty, so the result can
  // be invalid.
  if (cert) c.cert_.reset(cert, X509_free);
  if (key) c.key_.reset(key, EVP_PKEY_free);
  return c;
}

Certificate Certificate::Share(X509* cert) {
  // Adds a reference, so the caller keeps its own and the new handle releases only the added one.
  if (cert) X509_up_ref(cert);
  return Adopt(cert);
}

namespace {

// Attribute names as the mail system's certificate API writes them.
const char* AttributeName(int nid) {
  switch (nid) {
    case NID_pkcs9_emailAddress: return "E";
    case NID_stateOrProvinceName: return "S";
    case NID_streetAddress: return "STREET";
    case NID_title: return "T";
    case NID_givenName: return "G";
    case NID_initials: return "I";
    case NID_domainComponent: return "DC";
    // Attributes not listed above take OpenSSL's short name.
    default: return OBJ_nid2sn(nid);
  }
}

std::string QuoteValue(const std::string& v) {
  // Example: a"b,c holds a comma and a quote, so it comes out as "a""b,c"; an empty value becomes
  // a pair of quotes.
  bool quote = v.empty() || v.front() == ' ' || v.back() == ' ' ||
               v.find_first_of(",+=\"\r\n<>#;") != std::string::npos;
  if (!quote) return v;
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string NameString(const X509_NAME* name, bool reversed) {
  if (!name) return {};
  int n = X509_NAME_entry_count(name);
  std::string out;
  int prev_set = -1;
  for (int k = 0; k < n; ++k) {
    // With reversed, the walk starts from the last entry, so stored C=RU, O=X, CN=A come out as
    // CN=A, O=X, C=RU.
    int i = reversed ? n - 1 - k : k;
    const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
    int set = X509_NAME_ENTRY_set(e);
    // Entries of the same RDN set are joined by " + ", and all others by ", ".
    if (k > 0) out += (set == prev_set) ? " + " : ", ";
    prev_set = set;
    const ASN1_OBJECT* obj = X509_NAME_ENTRY_get_object(e);
    int nid = OBJ_obj2nid(obj);
    std::string attr;
    if (nid != NID_undef) {
      attr = AttributeName(nid);
    } else {
      char oid[128];
      // Unknown attributes appear by dotted number, such as OID.1.2.3.
      OBJ_obj2txt(oid, sizeof oid, obj, 1);
      attr = std::string("OID.") + oid;
    }
    unsigned char* utf8 = nullptr;
    int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(e));
    // A value that fails conversion is empty, which QuoteValue then writes as "".
    std::string value = len > 0 ? std::string(reinterpret_cast<char*>(utf8), len) : std::string();
    OPENSSL_free(utf8);
    out += attr + "=" + QuoteValue(value);
  }
  return out;
}

}  // namespace

std::string DistinguishedName(const X509_NAME* name, bool reversed) { return NameString(name, reversed); }

std::string Certificate::SubjectName(bool reversed) const {
  return valid() ? NameString(X509_get_subject_name(cert_.get()), reversed) : std::string();
}

std::string Certificate::IssuerName(bool reversed) const {
  return valid() ? NameString(X509_get_issuer_name(cert_.get()), reversed) : std::string();
}

std::string Certificate::SerialHex() const {
  if (!valid()) return {};
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert_.get()), nullptr);
  if (!bn) return {};
  std::string bytes(BN_num_bytes(bn), '\0');
  // BN_bn2bin writes big-endian and the loop below reads it backwards, so serial 0x0102 comes out
  // as "0201": least significant byte first, in lowercase.
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(bn);
  // A zero serial has no bytes; one zero byte makes it "00" rather than empty.
  if (bytes.empty()) bytes.assign(1, '\0');
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
    unsigned char b = static_cast<unsigned char>(*it);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string Certificate::EmailName() const {
  if (!valid()) return {};
  const X509_NAME* subject = X509_get_subject_name(cert_.get());
  // The subject's emailAddress wins, and its bytes are returned as stored, not converted to UTF-8.
  int i = X509_NAME_get_index_by_NID(subject, NID_pkcs9_emailAddress, -1);
  if (i >= 0) {
    const ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i));
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
  }
  std::string found;
  auto* alt = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(cert_.get(), NID_subject_alt_name, nullptr, nullptr));
  for (int k = 0; alt && k < sk_GENERAL_NAME_num(alt); ++k) {
    const GENERAL_NAME* g = sk_GENERAL_NAME_value(alt, k);
    // Otherwise the first rfc822Name of the subject alternative names is taken; when neither
    // exists, the result is an empty string.
    if (g->type == GEN_EMAIL) {
      found.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(g->d.rfc822Name)),
                   ASN1_STRING_length(g->d.rfc822Name));
      break;
    }
  }
  GENERAL_NAMES_free(alt);
  return found;
}

bool Certificate::HasCrlDistributionPoint() const {
  // Only the extension's presence is checked, not its contents.
  return valid() && X509_get_ext_by_NID(cert_.get(), NID_crl_distribution_points, -1) >= 0;
}

std::string Certificate::Der() const {
  if (!valid()) return {};
  unsigned char* buf = nullptr;
  // i2d_X509 allocates buf itself when given a null pointer; a failed encoding gives an empty
  // string.
  int len = i2d_X509(cert_.get(), &buf);
  std::string out = len > 0 ? std::string(reinterpret_cast<char*>(buf), len) : std::string();
  OPENSSL_free(buf);
  return out;
}

std::string Certificate::Pem() const {
  if (!valid()) return {};
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || !PEM_write_bio_X509(bio.get(), cert_.get())) return {};
  return BioText(bio.get());
}

bool Certificate::SameAs(const Certificate& other) const {
  if (!valid() || !other.valid()) return false;
  // An invalid certificate is never the same as anything, even another invalid one; otherwise
  // X509_cmp decides.
  return X509_cmp(cert_.get(), other.cert_.get()) == 0;
}

const std::vector<Certificate>& Certificate::companions() const {
  // A shared empty vector, so a reference can be returned when no companions were set.
  static const std::vector<Certificate> kNone;
  return companions_ ? *companions_ : kNone;
}

Certificate Certificate::WithCompanions(std::vector<Certificate> certs) const {
  // The copy shares the certificate and key handles; only the companion list is new, and the
  // original keeps its own.
  Certificate c = *this;
  c.companions_ = std::make_shared<const std::vector<Certificate>>(std::move(certs));
  return c;
}

namespace {

// Returning -1 makes an encrypted PEM key fail to load instead of asking for a password.
int NoPassword(char*, int, int, void*) { return -1; }  // never prompt

bool ParseCertAndKey(const std::string& bytes, Certificate* out) {
  X509* cert = nullptr;
  {
    BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (bio) cert = PEM_read_bio_X509(bio.get(), nullptr, NoPassword, nullptr);
  }
  if (!cert) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // When the bytes are not PEM, the same bytes are tried as DER.
    cert = d2i_X509(nullptr, &p, static_cast<long>(bytes.size()));
  }
  if (!cert) {
    ERR_clear_error();
    platform::SetLastError(kErrBadEncoding);
    return false;
  }
  EVP_PKEY* key = nullptr;
  {
    // A fresh BIO starts again from the first byte, so the key is found wherever it stands in the
    // file.
    BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (bio) key = PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassword, nullptr);
  }
  if (key && X509_check_private_key(cert, key) != 1) {
    EVP_PKEY_free(key);  // a key of another certificate is no key of this one
    key = nullptr;
  }
  // A missing or mismatched key is not an error; queued OpenSSL errors are dropped so they do not
  // surface later.
  ERR_clear_error();
  *out = Certificate::Adopt(cert, key);
  // The certificate is returned even without a key.
  return true;
}

// One parsed file with the size and modification time it had when read; the entry is reused only
// while both still match.
struct CachedFile {
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  Certificate cert;
};

std::mutex g_cache_mu;
std::map<std::string, CachedFile>& Cache() {
  // Created once and never freed, so it is still usable during static destruction.
  static auto* cache = new std::map<std::string, CachedFile>();
  return *cache;
}

}  // namespace

// Parses the given bytes directly, without the cache.
bool ParseCertificate(const std::string& bytes, Certificate* out) { return ParseCertAndKey(bytes, out); }

bool LoadCertificateFile(const std::string& path, Certificate* out) {
  platform::DirEntry st;
  if (uint32_t err = platform::env()->Stat(path, &st)) {
    platform::SetLastError(err);
    return false;
  }
  const uint64_t size = st.size;
  const int64_t mtime_ns = st.mtime_ns;
  {
    // The lock covers only the lookup; reading and parsing below run without it, so two threads
    // may both parse a file, and the last store wins.
    std::lock_guard<std::mutex> lock(g_cache_mu);
    auto it = Cache().find(path);
    if (it != Cache().end() && it->second.size == size && it->second.mtime_ns == mtime_ns) {
      *out = it->second.cert;
      return true;
    }
  }
  std::string bytes;
  // A read failure's code is set as the last error; a parse failure sets kErrBadEncoding inside
  // ParseCertAndKey and is not cached.
  if (uint32_t err = qncom::ReadWholeFile(path, &bytes)) {
    platform::SetLastError(err);
    return false;
  }
  Certificate cert;
  if (!ParseCertAndKey(bytes, &cert)) return false;
  std::lock_guard<std::mutex> lock(g_cache_mu);
  // The returned Certificate shares its handles with the cache entry.
  Cache()[path] = CachedFile{size, mtime_ns, cert};
  *out = cert;
  return true;
}

}  // namespace stz::crypto
