// Certificate stores: one folder each under the state folder,
//   <home>/certs/CurrentUser/<store>/ and <home>/certs/LocalMachine/<store>/
// with the stores "My" (own certificates with their private keys),
// "AddressBook" (correspondents), "Root" (trust anchors), "CA"
// (intermediates) and "CRL" (revocation lists). One PEM file per object.
// A CertStore is a snapshot read when it is opened; it owns its
// certificates' handles and is not shared between threads (the handles are).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/crypto/certificate.h"

typedef struct X509_crl_st X509_CRL;

namespace stz::crypto {

enum class StoreLocation { kCurrentUser, kLocalMachine };

constexpr const char* kStoreMy = "My";
constexpr const char* kStoreAddressBook = "AddressBook";
constexpr const char* kStoreRoot = "Root";
constexpr const char* kStoreCA = "CA";
constexpr const char* kStoreCrl = "CRL";

// The state folder (the configuration service's): $STZUDOVI_HOME, else
// $HOME/.stzudovi.
std::string StateFolder();
// "<state folder>/certs/<CurrentUser|LocalMachine>/<name>".
std::string StoreFolder(StoreLocation where, const std::string& name);
const char* LocationName(StoreLocation where);  // "Current_User" / "Local_Machine"

class CertStore {
 public:
  // Opens a store that exists; nullptr (last error 2) when its folder is
  // missing. Files are read in file-name order; a file that does not parse
  // is skipped with a trace line.
  static std::unique_ptr<CertStore> OpenExisting(StoreLocation where, const std::string& name);
  static std::unique_ptr<CertStore> OpenFolder(const std::string& folder);

  const std::string& folder() const { return folder_; }
  const std::vector<Certificate>& certificates() const { return certs_; }

 private:
  std::string folder_;
  std::vector<Certificate> certs_;
};

// The revocation lists of a CRL folder, in file-name order; empty when it is
// missing. Each list carries one reference owned by the shared handle.
std::vector<std::shared_ptr<X509_CRL>> LoadCrlFolder(const std::string& folder);

// Writes a PEM file owner-only (0600) without replacing an existing one.
// For the tool and the test PKI maker; returns a Windows error code.
uint32_t WritePemFile(const std::string& path, const std::string& pem);

// The crypto layer's trace lines (skipped files and the like) go to the
// debug trace, or to the sink set here (nullptr: the debug trace again).
// They never carry key material. Thread-safe.
using TraceSink = void (*)(const char* line);
void SetTraceSink(TraceSink sink);
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace stz::crypto
