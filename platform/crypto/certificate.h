// An X.509 certificate with its private key when the store holds one.
// Certificate is a cheap, copyable handle to immutable shared objects; it
// may be passed between threads and used by several at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct X509_name_st X509_NAME;

namespace stz::crypto {

// A distinguished name as the certificates' names below (also for the
// issuer of a revocation list).
std::string DistinguishedName(const X509_NAME* name, bool reversed = false);

class Certificate {
 public:
  Certificate() = default;
  // Takes ownership of cert and key (key may be null).
  static Certificate Adopt(X509* cert, EVP_PKEY* key = nullptr);
  // Shares cert (its reference count is raised).
  static Certificate Share(X509* cert);

  bool valid() const { return cert_ != nullptr; }
  bool has_key() const { return key_ != nullptr; }
  // Borrowed pointers; live as long as any copy of this handle.
  X509* x509() const { return cert_.get(); }
  EVP_PKEY* key() const { return key_.get(); }

  // Distinguished names as "C=RU, O=Org, CN=Name" in the order the
  // certificate encodes them; reversed = most specific part first.
  std::string SubjectName(bool reversed = false) const;
  std::string IssuerName(bool reversed = false) const;
  // Serial number: two lower-case hex digits per byte, least significant
  // byte first.
  std::string SerialHex() const;
  // The e-mail name: the subject's emailAddress attribute, else the first
  // rfc822Name of subjectAltName; empty when it has none.
  std::string EmailName() const;
  // True when the certificate names a CRL distribution point.
  bool HasCrlDistributionPoint() const;
  // DER and PEM encodings of the certificate alone.
  std::string Der() const;
  std::string Pem() const;

  // Same certificate (by encoding).
  bool SameAs(const Certificate& other) const;

  // The certificates that came with this one in a signed message; chain
  // building takes its intermediates from them too.
  const std::vector<Certificate>& companions() const;
  Certificate WithCompanions(std::vector<Certificate> certs) const;

 private:
  std::shared_ptr<X509> cert_;
  std::shared_ptr<EVP_PKEY> key_;
  std::shared_ptr<const std::vector<Certificate>> companions_;
};

// Reads the PEM objects of one file: the first certificate and, if the
// file holds one, its private key. False (last error set) when the file
// cannot be read or holds no certificate. Parsed files are cached by path,
// size and modification time.
bool LoadCertificateFile(const std::string& path, Certificate* out);
// Parses a certificate from PEM or DER bytes.
bool ParseCertificate(const std::string& bytes, Certificate* out);

}  // namespace stz::crypto
