// A test PKI for tests and demonstrations; never for production. Writes into
// dir (used as a state folder):
//   pki/   root.crt inter.crt ca-chain.crt inter.crl and, for each of gw1 gw2
//          user expired revoked: <name>.crt and <name>.key (PEM)
//   certs/LocalMachine/Root/root.pem, certs/LocalMachine/CA/inter.pem,
//   certs/LocalMachine/CRL/inter.crl,
//   certs/CurrentUser/My/gw1.pem and certs/LocalMachine/My/gw2.pem (with keys),
//   certs/CurrentUser/AddressBook/user.pem,
//   certs/LocalMachine/AddressBook/gw1.pem gw2.pem
// The e-mail names are below; "revoked" is listed in inter.crl; "expired"
// ended a year ago. End certificates name a CRL distribution point.
#pragma once

#include <string>

namespace stz::crypto {

constexpr const char* kTestGateway1Email = "gateway1@stz.test";
constexpr const char* kTestGateway2Email = "gateway2@stz.test";
constexpr const char* kTestUserEmail = "user@peer.test";
constexpr const char* kTestExpiredEmail = "expired@peer.test";
constexpr const char* kTestRevokedEmail = "revoked@peer.test";

// Returns a Windows error code (0 success). Private keys are written
// owner-only. Existing files are not replaced.
uint32_t MakeTestPki(const std::string& dir);

}  // namespace stz::crypto
