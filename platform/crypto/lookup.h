// Finding certificates in the stores for the gateway's own use: its working
// certificate and its correspondents' certificates. Each call opens the
// stores it needs and closes them before it returns. Reentrant.
#pragma once

#include <string>

#include "platform/crypto/certificate.h"

namespace stz::crypto {

// True when the chain of cert can be built and has no trust error.
bool PassesChainCheck(const Certificate& cert);

// The gateway's working certificate: the first certificate with a private
// key that passes the chain check, in the current user's "My" store, then in
// the local machine's. False (last error set) when there is none.
bool FindWorkingCertificate(Certificate* out);

// The first certificate whose e-mail name equals email (ASCII case ignored)
// and that passes the chain check, in the current user's "AddressBook"
// store, then in the local machine's.
bool FindCorrespondentCertificate(const std::string& email, Certificate* out);

// ASCII case-insensitive equality of e-mail addresses.
bool SameEmail(const std::string& a, const std::string& b);

}  // namespace stz::crypto
