/*
 * Searches the certificate stores of one name, current user before local machine, for the first
 * certificate that a predicate accepts and whose chain builds without trust errors.
 * FindWorkingCertificate and FindCorrespondentCertificate only supply a store name and a predicate
 * to FindFirstValid. OpenSearchStores and SearchStores::All instead hand whole stores to the
 * caller.
 */
#include "platform/crypto/lookup.h"

#include "platform/crypto/cert_store.h"
#include "platform/crypto/chain.h"
#include "platform/crypto/cms.h"
#include "platform/os/last_error.h"
#include "platform/os/no_case.h"

namespace stz::crypto {

bool SameEmail(const std::string& a, const std::string& b) { return EqualsNoCase(a, b); }

bool PassesChainCheck(const Certificate& cert) {
  // Revocation is checked along the chain but only from cached data, and a chain that builds still
  // fails when its status carries any error bit.
  ChainStatus status;
  return BuildChain(cert, {}, kChainRevocationCheckChain | kChainRevocationCacheOnly, &status) &&
         status.error == 0;
}

std::vector<Certificate> SearchStores::All() const {
  std::vector<Certificate> all;
  for (const CertStore* store : InOrder())
    if (store) all.insert(all.end(), store->certificates().begin(), store->certificates().end());
  return all;
}

SearchStores OpenSearchStores(const char* name, const std::function<void(StoreLocation, bool)>& on_open) {
  SearchStores stores;
  for (auto where : kSearchOrder) {
    auto store = CertStore::OpenExisting(where, name);
    if (on_open) on_open(where, store != nullptr);
    (where == StoreLocation::kCurrentUser ? stores.current_user : stores.local_machine) = std::move(store);
  }
  return stores;
}

bool FindFirstValid(const char* store_name, const std::function<bool(const Certificate&)>& accept,
                    Certificate* out) {
  // A store that does not exist is skipped, and the local machine's store is opened only when the
  // current user's yields no match.
  for (auto where : kSearchOrder) {
    auto store = CertStore::OpenExisting(where, store_name);
    if (!store) continue;
    for (const auto& c : store->certificates()) {
      if (accept(c) && PassesChainCheck(c)) {
        *out = c;
        return true;
      }
    }
  }
  // Also reached when neither store exists.
  platform::SetLastError(kErrNotFound);
  return false;
}

bool FindWorkingCertificate(Certificate* out) {
  return FindFirstValid(kStoreMy, [](const Certificate& c) { return c.has_key(); }, out);
}

bool FindCorrespondentCertificate(const std::string& email, Certificate* out) {
  return FindFirstValid(
      kStoreAddressBook, [&](const Certificate& c) { return SameEmail(c.EmailName(), email); }, out);
}

}  // namespace stz::crypto
