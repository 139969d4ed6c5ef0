// How many entries a gateway store holds, read without changing it: for
// status displays beside running connectors.
#pragma once

#include <cstdint>
#include <string>

namespace stz::store {

struct StoreCounts {
  int64_t waiting = 0;    // in the outbox
  int64_t taken = 0;      // of those, handed out to a worker at the moment
  int64_t sent = 0;       // moved to the sent messages, whatever the outcome
  int64_t refused = 0;    // of those, refused, failed or an engine failure
  int64_t confirmed = 0;  // of those, with the delivery ticket back
  int64_t received = 0;
};

// Counts the database at path in one consistent read; a missing database
// is not created. 0, kStoreNotFound when there is none, kStoreError with
// the reason in *error.
uint32_t CountStore(const std::string& path, StoreCounts* out, std::string* error);

}  // namespace stz::store
