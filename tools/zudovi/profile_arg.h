// The --profile P of the tool's gateway commands (run, status, spool). A
// profile goes into service names, registry keys and file names.
#pragma once

#include <string>

namespace zudovi_tool {

// True for 1 to 64 letters, digits, '_' or '-'; else says so on stderr.
bool CheckProfile(const std::string& profile);

// "<base><separator><profile>", or base alone without a profile.
std::string Suffixed(const std::string& base, const std::string& profile, const char* separator);

}  // namespace zudovi_tool
