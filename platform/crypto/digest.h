// Message digests as the gateway writes them. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace stz::crypto {

// Upper-case hex SHA-256 of data; empty when OpenSSL fails.
std::string Sha256Hex(std::string_view data);

}  // namespace stz::crypto
