/*
 * Computes a SHA-256 digest with OpenSSL's one-shot EVP_Digest and renders it as upper-case hex.
 */
#include "platform/crypto/digest.h"

#include <openssl/evp.h>

namespace stz::crypto {

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr)) return {};
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  // Each byte yields two digits, high nibble first: byte 0x3A gives "3A", so 32 digest bytes
  // become 64 characters.
  for (unsigned int i = 0; i < len; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace stz::crypto
