// Stopping, starting and probing the gateway's services by name.
#include <cstdio>
#include <string>

#include "platform/os/env.h"
#include "platform/qncom/dlog.h"
#include "platform/services/service_manager.h"
#include "stzudovi.h"
#include "zudovi/export_guard.h"
#include "zudovi/frame.h"
#include "zudovi/services.h"

namespace stz {
namespace {

using platform::ServiceManager;
using platform::ServiceState;

// Bounds the wait for a stopping service: after the first one-second pause, at most 20 more
// one-second polls are made while the state stays stop-pending.
constexpr uint32_t kStopPolls = 20;

// The format must hold exactly one %s for the service name; snprintf cuts the message to 1023
// characters.
void ReportWords(const char* format, const std::string& service) {
  char text[1024];
  std::snprintf(text, sizeof text, format, service.c_str());
  ReportText(text);
}

// Reports whatever FormatSystemError leaves in text, which is the empty string when the code has
// no text or the buffer is too small.
void ReportSystemError(uint32_t err) {
  char text[1024];
  ReportText(FormatSystemError(err, text, sizeof text));
}

// Connects to the manager and opens the service; reports the failures.
bool OpenService(ServiceManager* scm, const std::string& service) {
  // Both failures report a line of words followed by the system error text, and make the caller
  // return 0.
  if (uint32_t err = scm->Connect()) {
    ReportText("Couldn't access Service Manager.");
    ReportSystemError(err);
    return false;
  }
  if (uint32_t err = scm->OpenService(service)) {
    ReportWords("Couldn't access %s.", service);
    ReportSystemError(err);
    return false;
  }
  return true;
}

// A failed query counts as stopped: ServiceIsAlive then answers 0 and StopService's polling loop
// ends.
ServiceState QueryState(ServiceManager* scm, const std::string& service) {
  ServiceState state = ServiceState::kStopped;
  if (scm->Query(service, &state) != 0) state = ServiceState::kStopped;
  return state;
}

}  // namespace

// With profile "B", name "spool" gives "spool_B"; snprintf cuts a longer result to 271 characters.
std::string ServiceName(const char* name) {
  char buf[272];
  const char* profile = Profile();
  if (profile)
    std::snprintf(buf, sizeof buf, "%s_%s", name, profile);
  else
    std::snprintf(buf, sizeof buf, "%s", name);
  return buf;
}

// Returns 1 only when the service is seen stopped at the end; an open failure, a refused stop or
// any other final state gives 0.
uint32_t StopService(const char* name) {
  std::string service = ServiceName(name);
  ServiceManager* scm = ServiceManager::Default();
  if (!OpenService(scm, service)) return 0;
  if (scm->Stop(service) != 0) return 0;  // refused: e.g. it does not run
  auto* env = platform::env();
  env->SleepMs(1000);
  ServiceState state = QueryState(scm, service);
  // Example: pending for three polls, then stopped gives 1 + 3 seconds here, plus the extra second
  // below.
  for (uint32_t i = 0; state == ServiceState::kStopPending && i < kStopPolls; ++i) {
    env->SleepMs(1000);
    state = QueryState(scm, service);
  }
  // A state that has left stop-pending gets one more second before it is judged; one still pending
  // after all polls is reported as a failure at once.
  if (state != ServiceState::kStopPending) env->SleepMs(1000);
  if (state == ServiceState::kStopped) {
    char text[1024];
    std::snprintf(text, sizeof text, "%s stopped.", service.c_str());
    SLN_LogEvent(1, kEventInfoWords, text);
    return 1;
  }
  ReportWords("%s failed to stop.", service);
  return 0;
}

// Returns 1 as soon as the start request is accepted, without waiting for the service to run.
uint32_t StartService(const char* name) {
  std::string service = ServiceName(name);
  ServiceManager* scm = ServiceManager::Default();
  if (!OpenService(scm, service)) return 0;
  char text[1024];
  if (scm->Start(service) == 0) {
    std::snprintf(text, sizeof text, "%s started.", service.c_str());
    SLN_LogEvent(1, kEventInfoWords, text);
    return 1;
  }
  ReportWords("%s failed to start.", service);
  return 0;
}

uint32_t ServiceIsAlive(const char* name) {
  std::string service = ServiceName(name);
  ServiceManager* scm = ServiceManager::Default();
  if (!OpenService(scm, service)) return 0;
  // Any state other than stopped, pending states included, counts as alive.
  return QueryState(scm, service) != ServiceState::kStopped ? 1 : 0;
}

}  // namespace stz

extern "C" {

uint32_t ZUDOVI_StopServiceByName(const char* name) {
  dlog("ZUDOVI_StopServiceByName: Enter");
  // A null name gives 0 without connecting to the service manager.
  const uint32_t result = stz::Guarded("ZUDOVI_StopServiceByName", 0u, [&] { return name ? stz::StopService(name) : 0u; });
  dlog("ZUDOVI_StopServiceByName: Exit");
  return result;
}

uint32_t ZUDOVI_StartServiceByName(const char* name) {
  dlog("ZUDOVI_StartServiceByName: Enter");
  const uint32_t result = stz::Guarded("ZUDOVI_StartServiceByName", 0u, [&] { return name ? stz::StartService(name) : 0u; });
  dlog("ZUDOVI_StartServiceByName: Exit");
  return result;
}

uint32_t ZUDOVI_ServiceIsAlive(const char* name) {
  dlog("ZUDOVI_ServiceIsAlive: Enter; service name: %s", name ? name : "");
  const uint32_t result = stz::Guarded("ZUDOVI_ServiceIsAlive", 0u, [&] { return name ? stz::ServiceIsAlive(name) : 0u; });
  dlog("ZUDOVI_ServiceIsAlive: Exit");
  return result;
}

}  // extern "C"
