// Finding certificates in the stores for the gateway's own use: its working
// certificate and its correspondents' certificates, always the current
// user's store first, then the local machine's. Each call opens the stores
// it needs and closes them before it returns (OpenSearchStores hands its
// snapshots to the caller). Reentrant.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/crypto/cert_store.h"
#include "platform/crypto/certificate.h"

namespace stz::crypto {

// True when the chain of cert can be built and has no trust error.
bool PassesChainCheck(const Certificate& cert);

// Where the library looks for a certificate in the stores of one name: the
// current user's, then the local machine's.
constexpr StoreLocation kSearchOrder[] = {StoreLocation::kCurrentUser, StoreLocation::kLocalMachine};

// Both stores of one name, each only if it exists.
struct SearchStores {
  std::unique_ptr<CertStore> current_user;
  std::unique_ptr<CertStore> local_machine;

  bool any() const { return current_user || local_machine; }
  // Both in search order (nullptr for one that does not exist).
  std::array<const CertStore*, 2> InOrder() const { return {current_user.get(), local_machine.get()}; }
  // Every certificate of both, in search order.
  std::vector<Certificate> All() const;
};
// Opens both; on_open, when given, hears of each attempt and its outcome.
SearchStores OpenSearchStores(const char* name,
                              const std::function<void(StoreLocation, bool opened)>& on_open = {});

// The first certificate that accept takes and that passes the chain check,
// in search order; a store is opened only when the ones before it hold
// none. False (last error set) when there is none.
bool FindFirstValid(const char* store_name, const std::function<bool(const Certificate&)>& accept,
                    Certificate* out);

// The gateway's working certificate: the first certificate with a private
// key that passes the chain check, in the current user's "My" store, then in
// the local machine's. False (last error set) when there is none.
bool FindWorkingCertificate(Certificate* out);

// The first certificate whose e-mail name equals email (ASCII case ignored)
// and that passes the chain check, in the current user's "AddressBook"
// store, then in the local machine's.
bool FindCorrespondentCertificate(const std::string& email, Certificate* out);

// ASCII case-insensitive equality of e-mail addresses.
bool SameEmail(const std::string& a, const std::string& b);

}  // namespace stz::crypto
