// The path of the running program's own executable file.
#pragma once

#include <string>

namespace stz::platform {

// False when the system cannot tell.
bool ProgramPath(std::string* out);

}  // namespace stz::platform
