/*
 * Writes and reads the transport container: a 16-byte little-endian header followed by the
 * payload. PackContainer wraps the stream first in attached SignedData, then in EnvelopedData.
 * UnpackContainer undoes them in reverse: decrypt, verify, then build the signer's chain. Crypto
 * failures are sorted into UnpackStatus values by the thread's last error.
 */
#include "platform/engine/container.h"

#include "platform/crypto/chain.h"
#include "platform/crypto/cms.h"
#include "platform/engine/engine_items.h"
#include "platform/os/last_error.h"

namespace stz::engine {
namespace {

// Header layout: magic at offset 0, version at 4, mode at 6, payload length at 8, a reserved zero
// word at 12.
constexpr char kMagic[4] = {'S', 'T', 'Z', 'Q'};
constexpr uint16_t kVersion = 1;

// Little-endian reads: bytes 01 00 00 00 read as 1. Callers must ensure the bytes exist, which the
// size check in ProbeContainerHeader provides.
uint32_t GetU32(std::string_view d, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(d[at + i])) << (8 * i);
  return v;
}
uint16_t GetU16(std::string_view d, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(d[at]) | (static_cast<uint8_t>(d[at + 1]) << 8));
}
void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}

}  // namespace

bool ProbeContainerHeader(std::string_view data, uint32_t* mode) {
  if (data.size() < kContainerHeaderSize || data.substr(0, 4) != std::string_view(kMagic, 4)) return false;
  if (GetU16(data, 4) != kVersion) return false;
  uint16_t m = GetU16(data, 6);
  // Any mode bit outside kModeAll or a nonzero reserved word rejects the header; mode 0 is
  // accepted.
  if ((m & ~kModeAll) != 0 || GetU32(data, 12) != 0) return false;
  *mode = m;
  return true;
}

bool ProbeContainer(std::string_view data, uint32_t* mode) {
  uint32_t m = 0;
  // ProbeContainerHeader runs first, so the size is at least 16 and the subtraction cannot wrap.
  // The length field must then equal the bytes after the header exactly, so trailing or missing
  // bytes reject the data.
  if (!ProbeContainerHeader(data, &m) || GetU32(data, 8) != data.size() - kContainerHeaderSize) return false;
  *mode = m;
  return true;
}

bool PackContainer(uint32_t mode, const std::string& stream, const crypto::Certificate& signer,
                   const std::vector<crypto::Certificate>& recipients, std::string* out) {
  // Signing comes before encryption, so the signature ends up inside the envelope; a mode with
  // neither bit stores the stream unwrapped.
  std::string payload = stream;
  if (mode & kModeSign) {
    std::string signed_der;
    if (!crypto::SignData(signer, payload, /*detached=*/false, &signed_der)) return false;
    payload.swap(signed_der);
  }
  if (mode & kModeEncrypt) {
    std::string enveloped;
    if (!crypto::EncryptData(recipients, payload, &enveloped)) return false;
    payload.swap(enveloped);
  }
  if (payload.size() > 0xFFFFFFF0u) {
    platform::SetLastError(crypto::kErrOutOfMemory);
    return false;
  }
  out->assign(kMagic, sizeof kMagic);
  PutU16(out, kVersion);
  PutU16(out, static_cast<uint16_t>(mode));
  PutU32(out, static_cast<uint32_t>(payload.size()));
  PutU32(out, 0);
  out->append(payload);
  return true;
}

UnpackStatus UnpackContainer(std::string_view data, const std::vector<crypto::Certificate>& decrypt_with,
                             Unpacked* out) {
  *out = Unpacked();
  if (!ProbeContainer(data, &out->mode)) return UnpackStatus::kBadFormat;
  std::string payload(data.substr(kContainerHeaderSize));

  uint32_t type = 0;
  if (out->mode & kModeEncrypt) {
    if (!crypto::ProbeMessageType(payload, &type) || type != crypto::kCmsEnveloped) return UnpackStatus::kBadFormat;
    std::string inner;
    crypto::Certificate used;
    // A missing recipient key maps to kNotForUs; any other decrypt failure is treated as a broken
    // structure.
    if (!crypto::DecryptData(payload, decrypt_with, &inner, &used))
      return platform::GetLastError() == crypto::kErrNoDecryptCert ? UnpackStatus::kNotForUs
                                                                   : UnpackStatus::kBadFormat;
    payload.swap(inner);
  }
  if (out->mode & kModeSign) {
    if (!crypto::ProbeMessageType(payload, &type) || type != crypto::kCmsSigned) return UnpackStatus::kBadFormat;
    std::string content;
    if (!crypto::VerifyAttached(payload, &content, &out->signer)) {
      uint32_t err = platform::GetLastError();
      // Encoding and message-type errors mean a malformed message; every other verify failure
      // counts as a bad signature.
      return err == crypto::kErrBadEncoding || err == crypto::kErrInvalidMsgType ? UnpackStatus::kBadFormat
                                                                                  : UnpackStatus::kBadSignature;
    }
    crypto::ChainStatus status;
    constexpr uint32_t kChainFlags = crypto::kChainRevocationCheckChain | crypto::kChainRevocationCacheOnly;
    // The message's own certificates serve as intermediates. A chain that cannot be built is
    // recorded as partial, so trust_error is nonzero and the result is kBadSignature even though
    // the signature itself matched.
    if (!crypto::BuildChain(out->signer, out->signer.companions(), kChainFlags, &status))
      status.error |= crypto::kTrustIsPartialChain;
    out->trust_error = status.error;
    out->stream.swap(content);
    return status.error == 0 ? UnpackStatus::kOk : UnpackStatus::kBadSignature;
  }
  out->stream.swap(payload);
  return UnpackStatus::kOk;
}

}  // namespace stz::engine
