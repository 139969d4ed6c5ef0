/*
 * Makes the test PKI once, in a temporary folder whose path is kept in a function-local string,
 * and copies that tree into each caller's home. Later calls only copy.
 */
#include "testing/shared_test_pki.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "testing/temp_dir.h"
#include "testing/test_pki.h"

namespace stz::testing {
namespace {

std::string& Made() {
  // Allocated on the heap and never deleted, so the string is never destroyed before the atexit
  // handler reads it.
  static std::string* dir = new std::string();
  return *dir;
}

}  // namespace

uint32_t SharedTestPki::CopyInto(const std::string& home) {
  if (Made().empty()) {
    std::string tmpl;
    try {
      tmpl = MakeTempDir("stz-pki-");
    } catch (const std::runtime_error&) {
      return 3;
    }
    if (uint32_t r = crypto::MakeTestPki(tmpl)) {
      std::filesystem::remove_all(tmpl);
      return r;
    }
    Made() = tmpl;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Made(), ec);
    });
  }
  // 29 when the copy fails.
  return CopyTree(Made(), home) ? 0 : 29;
}

}  // namespace stz::testing
