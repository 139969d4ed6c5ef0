#include "smime/system_stores.h"

#include "smime/qsm_log.h"

namespace stz::smime {

std::vector<crypto::Certificate> SystemStores::All() const {
  std::vector<crypto::Certificate> all;
  for (const auto* store : {current_user.get(), local_machine.get()})
    if (store) all.insert(all.end(), store->certificates().begin(), store->certificates().end());
  return all;
}

SystemStores OpenSystemStores(const char* name) {
  SystemStores stores;
  for (auto where : {crypto::StoreLocation::kCurrentUser, crypto::StoreLocation::kLocalMachine}) {
    auto store = crypto::CertStore::OpenExisting(where, name);
    if (store) {
      QsmTrace("CertOpenExistingSystemStore(%s,%s) succeeded.", crypto::LocationName(where), name);
    } else {
      QsmError("CertOpenExistingSystemStore(%s,%s) error.", crypto::LocationName(where), name);
    }
    (where == crypto::StoreLocation::kCurrentUser ? stores.current_user : stores.local_machine) = std::move(store);
  }
  return stores;
}

}  // namespace stz::smime
