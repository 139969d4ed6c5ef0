// Temporary folders and environment variables for tests, the same on every
// system.
#pragma once

#include <string>

namespace stz::testing {

// A new, empty folder in the system's temporary folder, its name starting
// with prefix. Throws std::runtime_error when none can be made.
std::string MakeTempDir(const std::string& prefix);

// Copies the files and folders below from into the folder to, which may
// exist already; false on the first failure.
bool CopyTree(const std::string& from, const std::string& to);

void SetEnvVar(const std::string& name, const std::string& value);
void UnsetEnvVar(const std::string& name);

}  // namespace stz::testing
