// PEM certificates and keys of the test PKI, read for OpenSSL's own calls.
#pragma once

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>

inline X509* LoadCert(const std::string& path) {
  BIO* bio = BIO_new_file(path.c_str(), "r");
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return cert;
}

inline EVP_PKEY* LoadKey(const std::string& path) {
  BIO* bio = BIO_new_file(path.c_str(), "r");
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return key;
}
