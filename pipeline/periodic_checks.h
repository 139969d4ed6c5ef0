// The two checks both queue workers run: the periodic revocation-list
// update and the idle-time check of the connection tests.
#pragma once

#include <cstdint>

namespace stz::pipeline {

// "CertificateFlags" bits.
constexpr uint32_t kCertRefreshCrl = 0x08;
constexpr uint32_t kCertCheckRaUpdate = 0x80;
// "OutputMessageFlags" bit: the send test is on.
constexpr uint32_t kOutputSendTest = 0x400;

// Every "TimeCheckCrl" hours (0 = never), shared by every worker of the
// user through "LastCRLUpdate": refreshes the revocation lists (with
// kCertRefreshCrl), checks the working certificate's expiry and (with
// kCertCheckRaUpdate) the registration authority's updates.
void PeriodicCrlUpdate(uint64_t engine);

// 1 when the send test is on and two or more tests stay unanswered
// ("Connection is lost"), else 0.
uint32_t CheckIdleTimeLimit();

}  // namespace stz::pipeline
