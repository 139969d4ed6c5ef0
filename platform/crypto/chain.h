// Certificate chain building and judging. Trust anchors come from both
// Root stores, intermediates from both CA stores and the caller's extra
// certificates, revocation lists from both CRL stores. The outcome is told in
// the trust status words of the mail system's certificate API. Reentrant.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/crypto/certificate.h"

namespace stz::crypto {

// Error status bits.
constexpr uint32_t kTrustNotTimeValid = 0x00000001;
constexpr uint32_t kTrustIsRevoked = 0x00000004;
constexpr uint32_t kTrustNotSignatureValid = 0x00000008;
constexpr uint32_t kTrustNotValidForUsage = 0x00000010;
constexpr uint32_t kTrustUntrustedRoot = 0x00000020;
constexpr uint32_t kTrustRevocationUnknown = 0x00000040;
constexpr uint32_t kTrustIsCyclic = 0x00000080;
constexpr uint32_t kTrustInvalidExtension = 0x00000100;
constexpr uint32_t kTrustInvalidPolicyConstraints = 0x00000200;
constexpr uint32_t kTrustInvalidBasicConstraints = 0x00000400;
constexpr uint32_t kTrustInvalidNameConstraints = 0x00000800;
constexpr uint32_t kTrustUnsupportedNameConstraint = 0x00001000;
constexpr uint32_t kTrustNotDefinedNameConstraint = 0x00002000;
constexpr uint32_t kTrustNotPermittedNameConstraint = 0x00004000;
constexpr uint32_t kTrustExcludedNameConstraint = 0x00008000;
constexpr uint32_t kTrustIsPartialChain = 0x00010000;
constexpr uint32_t kTrustNotStrongSigned = 0x00100000;
constexpr uint32_t kTrustOfflineRevocation = 0x01000000;
constexpr uint32_t kTrustNoIssuanceChainPolicy = 0x02000000;
constexpr uint32_t kTrustExplicitDistrust = 0x04000000;
constexpr uint32_t kTrustUnsupportedCriticalExt = 0x08000000;

// Info status bits.
constexpr uint32_t kInfoKeyMatchIssuer = 0x00000002;
constexpr uint32_t kInfoNameMatchIssuer = 0x00000004;
constexpr uint32_t kInfoIsSelfSigned = 0x00000008;
constexpr uint32_t kInfoHasPreferredIssuer = 0x00000100;

// Flags of a chain build.
constexpr uint32_t kChainRevocationCheckChain = 0x20000000;
constexpr uint32_t kChainRevocationCacheOnly = 0x80000000;

struct ChainStatus {
  uint32_t error = 0;
  uint32_t info = 0;
};

// Builds and judges the chain of cert at the current time with no usage
// requirement. False (last error set) only when no chain could be built at
// all; trust problems are reported in *status. Revocation lists are only
// ever taken from the CRL stores: without network access both revocation
// modes reach the same verdict.
bool BuildChain(const Certificate& cert, const std::vector<Certificate>& extra, uint32_t flags,
                ChainStatus* status);

// The error texts of the status bits that have one, in bit order.
std::vector<const char*> TrustErrorTexts(uint32_t error);
// Short texts of the info bits.
std::vector<const char*> TrustInfoTexts(uint32_t info);

}  // namespace stz::crypto
