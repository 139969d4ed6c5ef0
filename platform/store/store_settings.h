// Where the gateway store keeps its data, from the application's
// configuration. Read on every call, so a changed value takes effect at once.
#pragma once

#include <string>

namespace stz::store {

// "StoreDatabase", else <state folder>/store.db, or store-<profile>.db when
// the configuration runs under a profile.
std::string StoreDatabasePath();
// "StoreMode": 1 (the default) database mode, 0 file mode.
bool StoreDatabaseMode();
// "StoreFolder", else <mail root>/Store/; always ends with '/'.
std::string StoreFolder();

}  // namespace stz::store
