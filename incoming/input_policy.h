// The protection that "InputMessageFlags" demands of a received message,
// read against the bits that the unwrapping found (bFlags).
#pragma once

#include <cstdint>

#include "pipeline/pmstruc.h"

namespace stz::incoming {

constexpr uint32_t kInputMustBeEncrypted = 0x1;
constexpr uint32_t kInputMustBeSigned = 0x4;
// Signed or encrypted content is delivered as received.
constexpr uint32_t kInputNoSmime = 0x1000;

inline bool InputPolicyMet(const pmstruc& pm) {
  return !((pm.dwInputMessageFlags & kInputMustBeEncrypted) && !(pm.bFlags & kInEncrypted)) &&
         !((pm.dwInputMessageFlags & kInputMustBeSigned) && !(pm.bFlags & kInSigned));
}

}  // namespace stz::incoming
