// The protection bits that one message carries through the whole gateway:
// the per-message record, the store's records and the engine's mode and
// results all use these values.
#pragma once

#include <cstdint>

namespace stz {

constexpr uint32_t kFlagEncrypt = 0x1;           // encrypted, or to be encrypted
constexpr uint32_t kFlagSign = 0x2;              // signed, or to be signed
constexpr uint32_t kFlagNotification = 0x4;      // a delivery notification
constexpr uint32_t kFlagReport = 0x8;            // a delivery report is asked for
constexpr uint32_t kFlagLibrarySmime = 0x10000;  // S/MIME by the library's own routines
constexpr uint32_t kFlagOpaque = 0x20000;        // opaque (enveloped) signing

}  // namespace stz
