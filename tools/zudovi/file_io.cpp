#include "tools/zudovi/file_io.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace zudovi_tool {

bool ReadWholeFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return !in.bad();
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
