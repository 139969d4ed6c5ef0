/*
 * Disk helpers for tests: a uniquely named temporary folder open only to its owner, a file-by-file
 * tree copy that reports any failure as false, and environment setters for both platforms.
 */
#include "testing/temp_dir.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace stz::testing {

std::string MakeTempDir(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) throw std::runtime_error("no temporary folder: " + ec.message());
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // With prefix "stz-pki-", random 4821 and counter 7, the name is "stz-pki-4821-7". The counter
    // keeps names apart within a process, and the random part keeps them apart across processes.
    const std::string name = prefix + std::to_string(random() % 1000000) + "-" + std::to_string(counter++);
    const std::filesystem::path dir = base / name;
    // create_directory returns false when the name already exists, so the loop tries another name;
    // after 100 attempts it throws.
    if (std::filesystem::create_directory(dir, ec)) {
      // A failure to set permissions is ignored; the folder is returned anyway.
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
      return dir.string();
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

bool CopyTree(const std::string& from, const std::string& to) {
  // File by file: libstdc++'s recursive copy into an existing folder fails on Windows.
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(to, ec);
  // The loop stops at the first error, and ec keeps it, so the copy returns false. Files already
  // copied stay in place.
  for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path target = fs::path(to) / fs::relative(it->path(), from, ec);
    if (ec) break;
    if (it->is_directory(ec))
      fs::create_directories(target, ec);
    else
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
  }
  return !ec;
}

void SetEnvVar(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());
#else
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

void UnsetEnvVar(const std::string& name) {
#ifdef _WIN32
  _putenv_s(name.c_str(), "");  // an empty value removes it
#else
  unsetenv(name.c_str());
#endif
}

}  // namespace stz::testing
