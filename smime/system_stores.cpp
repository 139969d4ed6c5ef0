/*
 * Opens the named store at both search locations, tracing each location that opened and reporting
 * an error for each that did not.
 */
#include "smime/system_stores.h"

#include "smime/qsm_log.h"

namespace stz::smime {

SystemStores OpenSystemStores(const char* name) {
  return crypto::OpenSearchStores(name, [name](crypto::StoreLocation where, bool opened) {
    if (opened) {
      QsmTrace("CertOpenExistingSystemStore(%s,%s) succeeded.", crypto::LocationName(where), name);
    } else {
      QsmError("CertOpenExistingSystemStore(%s,%s) error.", crypto::LocationName(where), name);
    }
  });
}

}  // namespace stz::smime
