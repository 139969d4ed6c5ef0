/*
 * Both checks the queue workers run. PeriodicCrlUpdate reads its two settings, then under the
 * library lock compares the current time with the last update time stored in the user hive. When
 * an update is due, it runs the certificate tasks and stores the new time. CheckIdleTimeLimit
 * needs no engine and reads the output flags itself.
 */
#include "pipeline/periodic_checks.h"

#include <mutex>

#include "platform/engine/engine_api.h"
#include "platform/os/env.h"
#include "platform/qncom/dlog.h"
#include "platform/qncom/qncom.h"
#include "zudovi/frame.h"
#include "zudovi/trace_scope.h"

namespace stz::pipeline {
namespace {

constexpr const char* kCrlRoutine = "PeriodicCRLUpdate";
constexpr const char* kLastUpdate = "LastCRLUpdate";

void WriteLastUpdate(uint32_t value) {
  if (SLN_ConfSetDWORD(kDefaultRootPath, kLastUpdate, value, kHiveUser) != 0)
    ReportFailure(0xFFFFFFFFu, "SLN_ConfSetDWORD", kCrlRoutine);
}

}  // namespace

void PeriodicCrlUpdate(uint64_t engine) {
  int32_t result = 0;
  TraceScope trace(kCrlRoutine, &result);
  SLN_SetEventMode(1);
  uint32_t cert_flags = 0;
  uint32_t hours = 0;
  uint32_t st = SLN_ConfReadDWORD(Config(), "CertificateFlags", &cert_flags);
  // TimeCheckCrl is read only after CertificateFlags was read; either failure is reported and
  // nothing else is done.
  if (st == 0) st = SLN_ConfReadDWORD(Config(), "TimeCheckCrl", &hours);
  if (st != 0) {
    ReportFailure(st, "SLN_ConfReadDWORD", kCrlRoutine);
    return;
  }
  {
    // The lock covers the read, the comparison and the write. Two workers holding it in turn
    // cannot both see the old time and both run the tasks.
    std::lock_guard<std::recursive_mutex> lock(LibraryLock());
    // The multiplication is done in 64 bits: for example, 24 hours gives 86400, and no uint32
    // value of hours overflows.
    const int64_t period = static_cast<int64_t>(hours) * 3600;
    uint32_t last = 0;
    if (SLN_ConfGetDWORD(kDefaultRootPath, kLastUpdate, &last, kHiveUser) != 0) {
      ReportFailure(0xFFFFFFFFu, "SLN_ConfGetDWORD", kCrlRoutine);
      last = 0;
      // An unreadable stored time is reset to 0, so the test below treats the last update as
      // having happened at time 0.
      WriteLastUpdate(0);
    }
    const int64_t now = platform::env()->NowUnix();
    // For example, with last 1000 and 1 hour, the tasks run on the first call where now exceeds
    // 4600.
    if (period != 0 && now > static_cast<int64_t>(last) + period) {
      if (cert_flags & kCertRefreshCrl) MHA_vcert_crl_refresh(engine);
      MHA_CheckExpiringCertKey(engine, 0, 0);
      if (cert_flags & kCertCheckRaUpdate) MHA_CheckRAUpdate(engine);
      WriteLastUpdate(static_cast<uint32_t>(now));
    }
  }
  SLN_FlushEvents(0, 1);
}

uint32_t CheckIdleTimeLimit() {
  uint32_t result = 0;
  TraceScope trace("CheckIdleTimeLimit", &result);
  uint32_t flags = 0;
  // Flags that cannot be read count as 0, so the check returns 0.
  if (SLN_ConfReadDWORD(SLN_GetConfig(0), "OutputMessageFlags", &flags) != 0) flags = 0;
  if ((flags & kOutputSendTest) && UnansweredTests() >= 2) {
    dlog("Connection is lost");
    result = 1;
  }
  return result;
}

}  // namespace stz::pipeline
