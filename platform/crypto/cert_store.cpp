/*
 * Holds the file-based certificate store layer: store folder paths under the state folder, loading
 * of certificate files and CRL folders, writing of new PEM files, and the crypto trace channel.
 * OpenFolder lists a folder and parses each regular file through LoadCertificateFile, keeping
 * those that parse. LoadCrlFolder does the same for revocation lists, trying PEM and then DER.
 * Skipped files go through Trace, which writes to the sink set by SetTraceSink or else to dlog.
 */
#include "platform/crypto/cert_store.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/crypto/ossl_util.h"
#include "platform/os/env.h"
#include "platform/os/last_error.h"
#include "platform/os/path.h"
#include "platform/qncom/dlog.h"
#include "platform/qncom/qncom.h"

namespace stz::crypto {

namespace {
// Atomic, so SetTraceSink and Trace may run on different threads without a lock.
std::atomic<TraceSink> g_sink{nullptr};
}

void SetTraceSink(TraceSink sink) { g_sink.store(sink); }

void Trace(const char* format, ...) {
  char line[4096];
  va_list ap;
  va_start(ap, format);
  // Lines longer than the buffer are cut at 4095 characters; vsnprintf always ends them with a
  // NUL.
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  // The sink is loaded once per line, so each line goes whole to one target even while the sink
  // changes.
  if (TraceSink sink = g_sink.load()) {
    sink(line);
  } else {
    dlog("%s", line);
  }
}

std::string StateFolder() { return qncom::HomeDir(); }

const char* LocationName(StoreLocation where) {
  return where == StoreLocation::kCurrentUser ? "Current_User" : "Local_Machine";
}

std::string StoreFolder(StoreLocation where, const std::string& name) {
  const std::string certs = platform::JoinPath(StateFolder(), "certs");
  // Example: kCurrentUser and "My" give <state folder>/certs/CurrentUser/My; the folder spelling
  // differs from LocationName's "Current_User".
  return platform::JoinPath(
      platform::JoinPath(certs, where == StoreLocation::kCurrentUser ? "CurrentUser" : "LocalMachine"), name);
}

std::unique_ptr<CertStore> CertStore::OpenExisting(StoreLocation where, const std::string& name) {
  return OpenFolder(StoreFolder(where, name));
}

std::unique_ptr<CertStore> CertStore::OpenFolder(const std::string& folder) {
  std::vector<platform::DirEntry> entries;
  uint32_t err = platform::env()->ListDir(folder, "*", &entries);
  if (err != 0) {
    // A store that does not exist is not opened.
    platform::SetLastError(err == platform::kErrPathNotFound ? platform::kErrNotFound : err);
    return nullptr;
  }
  std::unique_ptr<CertStore> store(new CertStore());
  store->folder_ = folder;
  for (const auto& e : entries) {
    // Subfolders are passed over, and each other entry is parsed on its own, so one bad file does
    // not stop the store from opening.
    if (e.is_dir) continue;
    Certificate cert;
    if (LoadCertificateFile(platform::JoinPath(folder, e.name), &cert)) {
      store->certs_.push_back(cert);
    } else {
      Trace("Certificate file skipped, it does not parse: %s/%s", folder.c_str(), e.name.c_str());
    }
  }
  return store;
}

std::vector<std::shared_ptr<X509_CRL>> LoadCrlFolder(const std::string& folder) {
  std::vector<std::shared_ptr<X509_CRL>> crls;
  std::vector<platform::DirEntry> entries;
  // A missing or unlistable folder gives an empty list without touching the last error.
  if (!platform::env()->DirExists(folder) || platform::env()->ListDir(folder, "*", &entries) != 0)
    return crls;
  for (const auto& e : entries) {
    if (e.is_dir) continue;
    std::string path = platform::JoinPath(folder, e.name);
    X509_CRL* crl = nullptr;
    if (BIO* bio = BIO_new_file(path.c_str(), "rb")) {
      crl = PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr);
      if (!crl) {
        (void)BIO_reset(bio);
        crl = d2i_X509_CRL_bio(bio, nullptr);
      }
      BIO_free(bio);
    }
    // Clears errors left by a failed attempt so they are not taken for later OpenSSL failures.
    ERR_clear_error();
    if (crl) {
      crls.emplace_back(crl, X509_CRL_free);
    } else {
      Trace("Revocation list file skipped, it does not parse: %s", path.c_str());
    }
  }
  return crls;
}

uint32_t WritePemFile(const std::string& path, const std::string& pem) {
  platform::FileOptions opt;
  // kCreateNew fails when the file exists, so an existing file is never overwritten.
  opt.open = platform::FileOpen::kCreateNew;
  opt.share = platform::FileShare::kNone;
  opt.mode = 0600;
  std::unique_ptr<platform::File> file;
  uint32_t err = platform::env()->OpenFile(path, opt, &file);
  if (err != 0) return err;
  size_t put = 0;
  err = file->Write(pem.data(), pem.size(), &put);
  uint32_t close_err = file->Close();
  // The file is closed even after a write error, and that write error is returned ahead of any
  // close error.
  return err != 0 ? err : close_err;
}

}  // namespace stz::crypto
