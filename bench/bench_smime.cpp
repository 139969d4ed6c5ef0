// S/MIME throughput on a 20 KB message: sign (detached), verify, encrypt and
// decrypt through the library's routines against the same operations done
// directly with OpenSSL's CMS calls, in the same run. Prints operations per
// second and our share of the direct figure.
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "mime/mime_string.h"
#include "bench/pem_files.h"
#include "smime/sign_encrypt.h"
#include "smime/verify_decrypt.h"
#include "testing/test_pki.h"

namespace {

using stz::mime::MimeString;



// Seconds of processor time this thread has used: the machine is shared,
// and time spent waiting for a processor is no cost of the operation.
double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Operations per processor second of op over about a fifth of a second; 0
// when it fails.
double Rate(const std::function<bool()>& op) {
  if (!op()) return 0;  // warms the caches
  int n = 0;
  const double start = ThreadSeconds();
  double elapsed = 0;
  while (elapsed < 0.2) {
    if (!op()) return 0;
    ++n;
    elapsed = ThreadSeconds() - start;
  }
  return n / elapsed;
}

// Runs both in alternating rounds and keeps the best round of each, so that
// other load on the machine hurts both alike.
void Compare(const char* name, const std::function<bool()>& ours, const std::function<bool()>& direct) {
  double best_ours = 0, best_direct = 0;
  for (int round = 0; round < 10; ++round) {
    best_ours = std::max(best_ours, Rate(ours));
    best_direct = std::max(best_direct, Rate(direct));
  }
  std::printf("%-8s ours %8.1f ops/s   direct CMS %8.1f ops/s   ours/direct %5.1f%%\n", name, best_ours,
              best_direct, best_direct > 0 ? 100.0 * best_ours / best_direct : 0.0);
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/stz-bench-XXXXXX";
  const std::string home = mkdtemp(tmpl);
  if (stz::crypto::MakeTestPki(home) != 0) return 1;
  setenv("STZUDOVI_HOME", home.c_str(), 1);
  const std::string pki = home + "/pki/";

  // A 20 KB text message to the gateway's own address (so it can decrypt).
  std::string body;
  while (body.size() < 20 * 1024) body += "The quick brown fox jumps over the lazy dog, line of the report.\r\n";
  const std::string message =
      "From: gateway2@stz.test\r\nTo: gateway1@stz.test\r\nSubject: bench\r\nContent-Type: text/plain\r\n\r\n" + body;
  const std::string content = "Content-Type: text/plain\r\n\r\n" + body;

  X509* cert = LoadCert(pki + "gw1.crt");
  EVP_PKEY* key = LoadKey(pki + "gw1.key");
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, LoadCert(pki + "root.crt"));
  // The intermediate as our CA store offers it.
  X509* inter = LoadCert(pki + "inter.crt");
  X509_STORE_add_cert(store, inter);
  X509_free(inter);
  STACK_OF(X509)* untrusted = nullptr;
  {
    BIO* bio = BIO_new_file((pki + "inter.crl").c_str(), "r");
    X509_CRL* crl = PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr);
    X509_STORE_add_crl(store, crl);
    X509_CRL_free(crl);
    BIO_free(bio);
  }
  X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK);
  STACK_OF(X509)* recipients = sk_X509_new_null();
  sk_X509_push(recipients, cert);

  // Direct CMS: the same formats as ours.
  auto direct_sign = [&](std::string* der) {
    BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    const unsigned flags = CMS_BINARY | CMS_DETACHED | CMS_PARTIAL;
    CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, flags);
    bool ok = CMS_add1_signer(cms, cert, key, EVP_sha1(), CMS_BINARY | CMS_NOATTR) &&
              CMS_final(cms, in, nullptr, flags) == 1;
    if (ok && der) {
      unsigned char* p = nullptr;
      int len = i2d_CMS_ContentInfo(cms, &p);
      der->assign(reinterpret_cast<char*>(p), len);
      OPENSSL_free(p);
    }
    CMS_ContentInfo_free(cms);
    BIO_free(in);
    return ok;
  };
  std::string signature;
  direct_sign(&signature);
  auto direct_verify = [&] {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(signature.data());
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(signature.size()));
    BIO* data = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    bool ok = CMS_verify(cms, untrusted, store, data, nullptr, CMS_BINARY) == 1;
    BIO_free(data);
    CMS_ContentInfo_free(cms);
    return ok;
  };
  std::string enveloped;
  auto direct_encrypt = [&] {
    BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    CMS_ContentInfo* cms = CMS_encrypt(recipients, in, EVP_des_ede3_cbc(), CMS_BINARY);
    bool ok = cms != nullptr;
    if (ok) {
      unsigned char* p = nullptr;
      int len = i2d_CMS_ContentInfo(cms, &p);
      enveloped.assign(reinterpret_cast<char*>(p), len);
      OPENSSL_free(p);
    }
    CMS_ContentInfo_free(cms);
    BIO_free(in);
    return ok;
  };
  direct_encrypt();
  auto direct_decrypt = [&] {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(enveloped.data());
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(enveloped.size()));
    BIO* out = BIO_new(BIO_s_mem());
    bool ok = CMS_decrypt(cms, key, cert, nullptr, out, CMS_BINARY) == 1;
    BIO_free(out);
    CMS_ContentInfo_free(cms);
    return ok;
  };

  // Ours, through the message routines.
  const MimeString input(message);
  MimeString signed_text, encrypted_text;
  if (!QSM_SignMultipart(input, &signed_text) || !QSM_Encrypt(input, &encrypted_text)) {
    std::fprintf(stderr, "bench: the routines failed\n");
    return 1;
  }
  auto ours_sign = [&] {
    MimeString out;
    return QSM_SignMultipart(input, &out) == 1;
  };
  auto ours_verify = [&] {
    MimeString out;
    QSM_BUFFER issuer, email;
    uint32_t reason = 0;
    bool ok = QSM_VerifyMultipartSignedEx(signed_text, &out, &issuer, &email, &reason);
    free(issuer.pbData);
    free(email.pbData);
    return ok;
  };
  auto ours_encrypt = [&] {
    MimeString out;
    return QSM_Encrypt(input, &out) == 1;
  };
  auto ours_decrypt = [&] {
    MimeString out;
    uint32_t reason = 0;
    return QSM_DecryptMessage(encrypted_text, &out, &reason);
  };

  std::printf("S/MIME on a %zu-byte message (RSA-2048, SHA-1, des-ede3-cbc), operations per processor second\n",
              message.size());
  Compare("sign", ours_sign, [&] { return direct_sign(nullptr); });
  Compare("verify", ours_verify, direct_verify);
  Compare("encrypt", ours_encrypt, direct_encrypt);
  Compare("decrypt", ours_decrypt, direct_decrypt);

  sk_X509_free(recipients);
  X509_free(cert);
  EVP_PKEY_free(key);
  X509_STORE_free(store);
  std::filesystem::remove_all(home);
  return 0;
}
