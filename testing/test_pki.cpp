/*
 * Builds a small RSA PKI in memory with OpenSSL and writes it as PEM files in a state-folder
 * layout: a self-signed root, an intermediate signed by the root, five end certificates signed by
 * the intermediate, and a CRL from the intermediate that revokes one serial. MakeParty issues each
 * certificate from a PartyPlan and MakeCrl signs the list. ToPem renders objects through a memory
 * BIO, and MakeDirs creates each folder before WritePemFile writes into it. Parties are made in
 * order because each issuer must exist before anything it signs.
 */
#include "testing/test_pki.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "platform/crypto/cert_store.h"
#include "platform/crypto/ossl_util.h"
#include "platform/os/env.h"

namespace stz::crypto {

namespace {

// Deleters for unique_ptr, so keys, certificates and the CRL are freed on every early return.
struct KeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct CertFree { void operator()(X509* c) const { X509_free(c); } };
struct CrlFree { void operator()(X509_CRL* c) const { X509_CRL_free(c); } };
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using CrlPtr = std::unique_ptr<X509_CRL, CrlFree>;

// The text form X509V3_EXT_conf_nid takes for a CRL distribution point; every end certificate
// carries it.
constexpr const char* kCrlUrl = "URI:http://crl.stz.test/inter.crl";

struct Party {
  KeyPtr key;
  CertPtr cert;
};

// The context holds both issuer and subject, so "hash" can read the subject's public key and
// "keyid:always" can read the issuer's subject key identifier; returns false when the text does
// not parse or the extension cannot be added.
bool AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// One certificate's settings; the day counts are offsets from now, so {-730, -365} gives a
// certificate whose validity ended a year ago.
struct PartyPlan {
  long serial;
  const char* cn;
  const char* subject_email;  // emailAddress attribute, or null
  const char* alt_email;      // subjectAltName rfc822Name, or null
  bool ca;
  long not_before_days;
  long not_after_days;
};

// With a null issuer the party signs itself: issuer name, authority key and signing key all come
// from out.
bool MakeParty(const PartyPlan& s, const Party* issuer, Party* out) {
  out->key.reset(EVP_RSA_gen(2048));
  out->cert.reset(X509_new());
  X509* c = out->cert.get();
  if (!out->key || !c) return false;
  // Version value 2 is X.509 v3, which the extensions below require.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), s.serial);
  X509_NAME* name = X509_get_subject_name(c);
  auto add = [&](const char* field, const char* value) {
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value),
                                      -1, -1, 0) == 1;
  };
  if (!add("C", "RU") || !add("O", "stzudovi test") || !add("CN", s.cn)) return false;
  if (s.subject_email && !add("emailAddress", s.subject_email)) return false;
  // For the root, issuer_cert is the certificate being built, which makes it self-signed.
  X509* issuer_cert = issuer ? issuer->cert.get() : c;
  EVP_PKEY* signing_key = issuer ? issuer->key.get() : out->key.get();
  X509_set_issuer_name(c, X509_get_subject_name(issuer_cert));
  // With a null time the offset counts from now, so not_before_days -1 starts validity one day
  // ago.
  X509_time_adj_ex(X509_getm_notBefore(c), static_cast<int>(s.not_before_days), 0, nullptr);
  X509_time_adj_ex(X509_getm_notAfter(c), static_cast<int>(s.not_after_days), 0, nullptr);
  X509_set_pubkey(c, out->key.get());
  // The subject key identifier goes first: for the root, "keyid:always" reads it back from this
  // same certificate, and it needs the public key set on the line above.
  bool ok = AddExt(c, issuer_cert, NID_subject_key_identifier, "hash") &&
            AddExt(c, issuer_cert, NID_authority_key_identifier, "keyid:always");
  // The intermediate gets pathlen:0, so it may sign only end certificates; the root has no length
  // limit.
  if (s.ca) {
    ok = ok && AddExt(c, issuer_cert, NID_basic_constraints, issuer ? "critical,CA:TRUE,pathlen:0" : "critical,CA:TRUE") &&
         AddExt(c, issuer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = ok && AddExt(c, issuer_cert, NID_basic_constraints, "CA:FALSE") &&
         AddExt(c, issuer_cert, NID_key_usage, "digitalSignature,keyEncipherment") &&
         AddExt(c, issuer_cert, NID_ext_key_usage, "emailProtection") &&
         AddExt(c, issuer_cert, NID_crl_distribution_points, kCrlUrl);
    // Only parties with alt_email get a subjectAltName; the gateways carry their address in the
    // subject's emailAddress instead.
    if (s.alt_email) ok = ok && AddExt(c, issuer_cert, NID_subject_alt_name, (std::string("email:") + s.alt_email).c_str());
  }
  // Signed last, once every field and extension is in place, because changing them afterwards
  // would void the signature.
  return ok && X509_sign(c, signing_key, EVP_sha256()) > 0;
}

// Version value 1 is a v2 CRL. lastUpdate is a day ago and nextUpdate 30 days ahead, and the one
// revoked entry is dated at lastUpdate.
bool MakeCrl(const Party& issuer, long revoked_serial, CrlPtr* out) {
  out->reset(X509_CRL_new());
  X509_CRL* crl = out->get();
  if (!crl) return false;
  X509_CRL_set_version(crl, 1);
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer.cert.get()));
  // Fresh time objects; the set1 calls take their own copies, so these are freed below.
  ASN1_TIME* last = X509_time_adj_ex(nullptr, -1, 0, nullptr);
  ASN1_TIME* next = X509_time_adj_ex(nullptr, 30, 0, nullptr);
  X509_CRL_set1_lastUpdate(crl, last);
  X509_CRL_set1_nextUpdate(crl, next);
  X509_REVOKED* rev = X509_REVOKED_new();
  ASN1_INTEGER* serial = ASN1_INTEGER_new();
  ASN1_INTEGER_set(serial, revoked_serial);
  X509_REVOKED_set_serialNumber(rev, serial);
  X509_REVOKED_set_revocationDate(rev, last);
  // add0 hands rev to the CRL, so rev is not freed here.
  X509_CRL_add0_revoked(crl, rev);
  ASN1_INTEGER_free(serial);
  ASN1_TIME_free(last);
  ASN1_TIME_free(next);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer.cert.get(), nullptr, nullptr, crl, 0);
  X509_EXTENSION* akid = X509V3_EXT_conf_nid(nullptr, &ctx, NID_authority_key_identifier, "keyid:always");
  // A CRL is still signed when this extension cannot be built.
  if (akid) {
    X509_CRL_add_ext(crl, akid, -1);
    X509_EXTENSION_free(akid);
  }
  X509_CRL_sort(crl);
  return X509_CRL_sign(crl, issuer.key.get(), EVP_sha256()) > 0;
}

// Returns the text written by write, or an empty string when the BIO cannot be made or write
// returns 0; the caller treats an empty result as failure.
template <class F>
std::string ToPem(F write) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || !write(bio.get())) return {};
  return BioText(bio.get());
}

std::string CertPem(const Party& p) { return ToPem([&](BIO* b) { return PEM_write_bio_X509(b, p.cert.get()); }); }
std::string KeyPem(const Party& p) {
  return ToPem([&](BIO* b) { return PEM_write_bio_PrivateKey(b, p.key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
}

// Creates each prefix of path in turn with mode 0700. For "/s/pki" the search starts at index 1,
// so the root is skipped and the loop visits "/s" and then "/s/pki" (substr with npos gives the
// whole path). An error counts only if the folder still does not exist afterwards.
uint32_t MakeDirs(const std::string& path) {
  std::string so_far;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    so_far = path.substr(0, pos);
    if (so_far.empty() || platform::env()->DirExists(so_far)) continue;
    uint32_t err = platform::env()->CreateDir(so_far, 0700);
    if (err != 0 && !platform::env()->DirExists(so_far)) return err;
  }
  return 0;
}

}  // namespace

// Returns 0, kErrGenFailure when a key, certificate, CRL or PEM text could not be made, or the
// first error from making a folder or writing a file.
uint32_t MakeTestPki(const std::string& dir) {
  // The end serials run from 0x1001 to 0x1005; revoked's serial 0x1005 is the one MakeCrl lists.
  Party root, inter, gw1, gw2, user, expired, revoked;
  bool ok = MakeParty({1, "STZ Test Root", nullptr, nullptr, true, -1, 3650}, nullptr, &root) &&
            MakeParty({2, "STZ Test Intermediate", nullptr, nullptr, true, -1, 1825}, &root, &inter) &&
            MakeParty({0x1001, "Gateway One", kTestGateway1Email, nullptr, false, -1, 730}, &inter, &gw1) &&
            MakeParty({0x1002, "Gateway Two", kTestGateway2Email, nullptr, false, -1, 730}, &inter, &gw2) &&
            MakeParty({0x1003, "Peer User", nullptr, kTestUserEmail, false, -1, 730}, &inter, &user) &&
            MakeParty({0x1004, "Expired User", nullptr, kTestExpiredEmail, false, -730, -365}, &inter, &expired) &&
            MakeParty({0x1005, "Revoked User", nullptr, kTestRevokedEmail, false, -1, 730}, &inter, &revoked);
  CrlPtr crl;
  ok = ok && MakeCrl(inter, 0x1005, &crl);
  // Drops whatever OpenSSL queued during generation, success or not, so no stale error stays on
  // this thread's queue.
  ERR_clear_error();
  if (!ok) return platform::kErrGenFailure;
  std::string crl_pem = ToPem([&](BIO* b) { return PEM_write_bio_X509_CRL(b, crl.get()); });

  const std::string pki = dir + "/pki";
  const std::string cu = dir + "/certs/CurrentUser";
  const std::string lm = dir + "/certs/LocalMachine";
  // Every store folder is created, including ones that receive no file, such as CurrentUser Root,
  // CA and CRL.
  for (const std::string& d : {pki, cu + "/My", cu + "/AddressBook", cu + "/Root", cu + "/CA", cu + "/CRL",
                               lm + "/My", lm + "/AddressBook", lm + "/Root", lm + "/CA", lm + "/CRL"}) {
    if (uint32_t err = MakeDirs(d)) return err;
  }
  // ca-chain holds the intermediate and then the root; each My file holds a certificate followed
  // by its private key.
  std::vector<std::pair<std::string, std::string>> files = {
      {pki + "/root.crt", CertPem(root)},
      {pki + "/inter.crt", CertPem(inter)},
      {pki + "/ca-chain.crt", CertPem(inter) + CertPem(root)},
      {pki + "/inter.crl", crl_pem},
      {lm + "/Root/root.pem", CertPem(root)},
      {lm + "/CA/inter.pem", CertPem(inter)},
      {lm + "/CRL/inter.crl", crl_pem},
      {cu + "/My/gw1.pem", CertPem(gw1) + KeyPem(gw1)},
      {lm + "/My/gw2.pem", CertPem(gw2) + KeyPem(gw2)},
      {cu + "/AddressBook/user.pem", CertPem(user)},
      {lm + "/AddressBook/gw1.pem", CertPem(gw1)},
      {lm + "/AddressBook/gw2.pem", CertPem(gw2)},
  };
  // Each end party's certificate and key are also copied to pki/ as <name>.crt and <name>.key.
  const std::pair<const char*, const Party*> parties[] = {
      {"gw1", &gw1}, {"gw2", &gw2}, {"user", &user}, {"expired", &expired}, {"revoked", &revoked}};
  for (const auto& [name, party] : parties) {
    files.emplace_back(pki + "/" + name + ".crt", CertPem(*party));
    files.emplace_back(pki + "/" + name + ".key", KeyPem(*party));
  }
  for (const auto& [path, pem] : files) {
    // An empty PEM means ToPem failed for that object.
    if (pem.empty()) return platform::kErrGenFailure;
    if (uint32_t err = WritePemFile(path, pem)) return err;
  }
  return 0;
}

}  // namespace stz::crypto
