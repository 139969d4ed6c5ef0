// Temporary folders and environment variables for tests, the same on every
// system.
#pragma once

#include <string>

namespace stz::testing {

// A new, empty folder in the system's temporary folder, its name starting
// with prefix. Throws std::runtime_error when none can be made.
std::string MakeTempDir(const std::string& prefix);

void SetEnvVar(const std::string& name, const std::string& value);
void UnsetEnvVar(const std::string& name);

}  // namespace stz::testing
