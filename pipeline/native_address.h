// An address as the engine and the store take it: its type and its native
// form (an encapsulated Exchange or Notes name unwrapped). Thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "message/gw_records.h"

namespace stz::pipeline {

// An address that is malformed or of a type the gateway does not know.
constexpr int32_t kStatusBadAddress = static_cast<int32_t>(0xE0020017);
// An Exchange or Notes address on a connection that cannot take it.
constexpr int32_t kStatusTypeNotAllowed = static_cast<int32_t>(0xE0020046);

struct NativeAddress {
  std::string type;  // "EX", "NOTES" or "SMTP"
  std::string addr;
};

NativeAddress NativeFormOf(const std::string& address);

// An address as the engine's items carry it: type, display name in
// windows-1251 without surrounding blanks, native form.
struct EngineAddress {
  std::string type;
  std::string name;
  std::string address;
};
EngineAddress ForEngine(const message::GwAddress& a);

}  // namespace stz::pipeline
