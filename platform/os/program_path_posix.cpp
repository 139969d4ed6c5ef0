/*
 * Reads the /proc/self/exe link into out; a failed, empty or possibly truncated read (4096 bytes
 * or more) returns false and leaves out unchanged.
 */
#include <unistd.h>

#include "platform/os/program_path.h"

namespace stz::platform {

bool ProgramPath(std::string* out) {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return false;
  out->assign(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace stz::platform
