// The test PKI made once per test program (key generation is slow) and
// copied into each test's state folder. Not thread-safe.
#pragma once

#include <string>

namespace stz::testing {

class SharedTestPki {
 public:
  // Copies the PKI (made on first use, removed when the program ends) into
  // home; a Windows error code, 0 success.
  static uint32_t CopyInto(const std::string& home);
};

}  // namespace stz::testing
