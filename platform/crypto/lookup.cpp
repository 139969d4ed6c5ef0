#include "platform/crypto/lookup.h"

#include "platform/crypto/cert_store.h"
#include "platform/crypto/chain.h"
#include "platform/crypto/cms.h"
#include "platform/os/last_error.h"

namespace stz::crypto {

bool SameEmail(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool PassesChainCheck(const Certificate& cert) {
  ChainStatus status;
  return BuildChain(cert, {}, kChainRevocationCheckChain | kChainRevocationCacheOnly, &status) &&
         status.error == 0;
}

namespace {

template <class Accept>
bool FindInBothStores(const char* store_name, Accept accept, Certificate* out) {
  for (auto where : {StoreLocation::kCurrentUser, StoreLocation::kLocalMachine}) {
    auto store = CertStore::OpenExisting(where, store_name);
    if (!store) continue;
    for (const auto& c : store->certificates()) {
      if (accept(c) && PassesChainCheck(c)) {
        *out = c;
        return true;
      }
    }
  }
  platform::SetLastError(kErrNotFound);
  return false;
}

}  // namespace

bool FindWorkingCertificate(Certificate* out) {
  return FindInBothStores(kStoreMy, [](const Certificate& c) { return c.has_key(); }, out);
}

bool FindCorrespondentCertificate(const std::string& email, Certificate* out) {
  return FindInBothStores(
      kStoreAddressBook, [&](const Certificate& c) { return SameEmail(c.EmailName(), email); }, out);
}

}  // namespace stz::crypto
