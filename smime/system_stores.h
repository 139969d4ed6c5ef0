// The pair of system stores of one name that the S/MIME routines open:
// the current user's and the local machine's, each only if it exists, with
// the trace or error line of each attempt. Owns both snapshots; one thread.
#pragma once

#include <memory>

#include "platform/crypto/cert_store.h"

namespace stz::smime {

struct SystemStores {
  std::unique_ptr<crypto::CertStore> current_user;
  std::unique_ptr<crypto::CertStore> local_machine;

  bool any() const { return current_user || local_machine; }
  // Every certificate of both, current user first.
  std::vector<crypto::Certificate> All() const;
};

// Opens "<name>" of both locations, tracing
// "CertOpenExistingSystemStore(Current_User,<name>) succeeded." or reporting
// "... error.", then the same for Local_Machine.
SystemStores OpenSystemStores(const char* name);

}  // namespace stz::smime
