// An address as the engine and the store take it: its type and its native
// form (an encapsulated Exchange or Notes name unwrapped). Thread-safe.
#pragma once

#include <string>

namespace stz::pipeline {

struct NativeAddress {
  std::string type;  // "EX", "NOTES" or "SMTP"
  std::string addr;
};

NativeAddress NativeFormOf(const std::string& address);

}  // namespace stz::pipeline
