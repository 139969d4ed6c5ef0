// The transport container: a clear 16-byte header ("STZQ", version, mode
// word, payload length, zero) and the payload: the item stream, signed
// (CMS SignedData carrying it) when the mode asks to sign, and that
// enveloped (CMS EnvelopedData) when it asks to encrypt. Reentrant.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/certificate.h"

namespace stz::engine {

constexpr size_t kContainerHeaderSize = 16;

// True when data begins with a clear header of ours (the payload length
// is not checked). *mode receives its mode word.
bool ProbeContainerHeader(std::string_view data, uint32_t* mode);
// True when data is one of our containers: a known header whose payload
// length matches. *mode receives the mode word of the clear header.
bool ProbeContainer(std::string_view data, uint32_t* mode);

// Builds a container. signer is used when mode has kModeSign, recipients
// when it has kModeEncrypt. False (last error set) when a crypto step fails.
bool PackContainer(uint32_t mode, const std::string& stream, const crypto::Certificate& signer,
                   const std::vector<crypto::Certificate>& recipients, std::string* out);

enum class UnpackStatus {
  kOk,
  kBadFormat,     // not a container, or its structure is broken
  kNotForUs,      // enveloped for certificates this gateway has no key for
  kBadSignature,  // the signature does not match, or its signer is not trusted
};

struct Unpacked {
  uint32_t mode = 0;         // of the clear header
  std::string stream;        // the item stream
  crypto::Certificate signer;  // set when signed (also when the check failed)
  uint32_t trust_error = 0;  // chain status bits of the signer
};

// Opens a container with the gateway's keys (decrypt_with) and checks its
// signature and the signer's chain.
UnpackStatus UnpackContainer(std::string_view data, const std::vector<crypto::Certificate>& decrypt_with,
                             Unpacked* out);

}  // namespace stz::engine
