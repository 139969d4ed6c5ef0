#include "tools/zudovi/file_io.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/os/env.h"

namespace zudovi_tool {

bool ReadWholeFile(const std::string& path, std::string* out) {
  // A folder opens and reads as an empty file; it must not pass for one.
  if (stz::platform::env()->DirExists(path)) {
    std::fprintf(stderr, "zudovi: %s is a folder, not a file\n", path.c_str());
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zudovi: cannot read %s\n", path.c_str());
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) {
    std::fprintf(stderr, "zudovi: cannot read %s\n", path.c_str());
    return false;
  }
  *out = s.str();
  return true;
}

bool WriteWholeFile(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "zudovi: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace zudovi_tool
