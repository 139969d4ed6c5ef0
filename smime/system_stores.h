// The pair of system stores of one name that the S/MIME routines open:
// the current user's and the local machine's, each only if it exists, with
// the trace or error line of each attempt. Owns both snapshots; one thread.
#pragma once

#include "platform/crypto/lookup.h"

namespace stz::smime {

using SystemStores = crypto::SearchStores;

// Opens "<name>" of both locations, tracing
// "CertOpenExistingSystemStore(Current_User,<name>) succeeded." or reporting
// "... error.", then the same for Local_Machine.
SystemStores OpenSystemStores(const char* name);

}  // namespace stz::smime
