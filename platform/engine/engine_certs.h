// The certificates the engine works with, found in the certificate stores
// on every call (so a changed store takes effect at once). Reentrant.
#pragma once

#include <string>
#include <vector>

#include "platform/crypto/certificate.h"

namespace stz::engine {

// The certificate a recipient's part is enveloped for: one whose e-mail
// name is the recipient's address, else one for the recipient's domain
// (an e-mail name in that domain: the peer gateway's certificate).
// Exchange and Notes names ("EX", "NOTES") are looked up by their
// encapsulated address. *looked_up receives the address searched for.
bool FindRecipientCertificate(const std::string& type, const std::string& addr, crypto::Certificate* out,
                              std::string* looked_up);

// Every certificate with a private key in the "My" stores, current user
// first: the keys a container may be enveloped for.
std::vector<crypto::Certificate> OwnKeyCertificates();

}  // namespace stz::engine
