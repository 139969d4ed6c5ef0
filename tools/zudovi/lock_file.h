// The exclusive lock file that keeps a second connector or spool of one
// gateway from running.
#pragma once

#include <memory>
#include <string>

#include "platform/os/env.h"

namespace zudovi_tool {

// Opens path exclusively into *lock (held until it is closed). A holder
// that is going away (a status probe, a process just killed) is waited for
// up to a second; then kErrSharingViolation.
uint32_t TakeLockFile(const std::string& path, std::unique_ptr<stz::platform::File>* lock);

}  // namespace zudovi_tool
