#include "tools/zudovi/file_io.h"

#include <cstdio>
#include <memory>

#include "platform/os/env.h"
#include "platform/qncom/state_files.h"

namespace zudovi_tool {

// Through the Env, so that a name is UTF-8 on every system.
bool ReadWholeFile(const std::string& path, std::string* out) {
  // A folder opens and reads as an empty file; it must not pass for one.
  if (stz::platform::env()->DirExists(path)) {
    std::fprintf(stderr, "zudovi: %s is a folder, not a file\n", path.c_str());
    return false;
  }
  if (stz::qncom::ReadWholeFile(path, out) != 0) {
    std::fprintf(stderr, "zudovi: cannot read %s\n", path.c_str());
    return false;
  }
  return true;
}

bool WriteWholeFile(const std::string& path, std::string_view text) {
  std::unique_ptr<stz::platform::File> f;
  stz::platform::FileOptions opt;
  opt.open = stz::platform::FileOpen::kCreateAlways;
  opt.mode = 0644;  // what the user asked for, like any file a command writes
  size_t put = 0;
  uint32_t err = stz::platform::env()->OpenFile(path, opt, &f);
  if (!err) err = f->Write(text.data(), text.size(), &put);
  if (f && !err) err = f->Close();
  if (err) {
    std::fprintf(stderr, "zudovi: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace zudovi_tool
