// CMS (PKCS #7) signed and enveloped data over byte buffers, in the formats
// the mail peers expect: SignedData with SHA-1 and RSA, the signer's
// certificate included and no signed attributes; EnvelopedData with
// des-ede3-cbc. Reading accepts what other clients make (any digest the
// library knows, signed attributes, AES-128/256-CBC). Nothing here changes
// process-wide settings. Every failure sets the calling thread's last error.
// Reentrant: all state lives in the call.
#pragma once

#include <string>
#include <vector>

#include "platform/crypto/certificate.h"

namespace stz::crypto {

// Kinds of CMS message (the numbers of the mail system's API).
constexpr uint32_t kCmsData = 1;
constexpr uint32_t kCmsSigned = 2;
constexpr uint32_t kCmsEnveloped = 3;
constexpr uint32_t kCmsSignedAndEnveloped = 4;
constexpr uint32_t kCmsHashed = 5;

// Signs content with signer (which must carry its key). detached: the
// result holds no content. *der receives the DER-encoded ContentInfo.
bool SignData(const Certificate& signer, const std::string& content, bool detached,
              std::string* der);

// Checks the signatures of a signed message over content (detached) or
// over the content it carries (attached; that content goes to *content).
// *signer receives signer 0's certificate, taken from the message, with
// the message's other certificates as its companions. The signer's chain
// is not judged here (see BuildChain).
bool VerifyDetached(const std::string& der, const std::string& content, Certificate* signer);
bool VerifyAttached(const std::string& der, std::string* content, Certificate* signer);

// Encrypts content for every recipient with des-ede3-cbc.
bool EncryptData(const std::vector<Certificate>& recipients, const std::string& content,
                 std::string* der);

// Decrypts with the first candidate (certificate with key) that the
// message names as a recipient. *used receives that certificate. Last
// error CRYPT_E_NO_DECRYPT_CERT when none of them is a recipient.
bool DecryptData(const std::string& der, const std::vector<Certificate>& candidates,
                 std::string* content, Certificate* used);

// The outer type of a CMS message (kCmsSigned ...); false when der is not
// one.
bool ProbeMessageType(const std::string& der, uint32_t* type);
// The first candidate that an enveloped message names as a recipient,
// without decrypting anything.
bool FindRecipient(const std::string& der, const std::vector<Certificate>& candidates,
                   Certificate* match);

// System error codes set on failure.
constexpr uint32_t kErrBadEncoding = 0x8009310B;      // CRYPT_E_ASN1_BADTAG
constexpr uint32_t kErrInvalidMsgType = 0x80091004;   // CRYPT_E_INVALID_MSG_TYPE
constexpr uint32_t kErrHashValue = 0x80091007;        // CRYPT_E_HASH_VALUE
constexpr uint32_t kErrBadSignature = 0x80090006;     // NTE_BAD_SIGNATURE
constexpr uint32_t kErrSignerNotFound = 0x8009100E;   // CRYPT_E_SIGNER_NOT_FOUND
constexpr uint32_t kErrNoDecryptCert = 0x8009200C;    // CRYPT_E_NO_DECRYPT_CERT
constexpr uint32_t kErrNoKey = 0x8009200B;            // CRYPT_E_NO_KEY_PROPERTY
constexpr uint32_t kErrNotFound = 0x80092004;         // CRYPT_E_NOT_FOUND
constexpr uint32_t kErrUnknownAlgo = 0x80091002;      // CRYPT_E_UNKNOWN_ALGO
constexpr uint32_t kErrFailed = 0x80004005;           // E_FAIL
constexpr uint32_t kErrOutOfMemory = 0x8007000E;      // E_OUTOFMEMORY

// The text of one of the codes above; null for any other code.
const char* CryptoErrorText(uint32_t code);

}  // namespace stz::crypto
