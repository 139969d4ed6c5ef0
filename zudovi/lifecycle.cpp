// Start and end of the library's use by a connector process, the stop
// protocol, thread accounting, configurable waits and the trace set-up.
#include <cstring>

#include "platform/os/env.h"
#include "platform/qncom/dlog.h"
#include "platform/qncom/state_files.h"
#include "stzudovi.h"
#include "zudovi/config.h"
#include "zudovi/export_guard.h"
#include "zudovi/frame.h"
#include "zudovi/state.h"

namespace stz {
namespace {

constexpr int32_t kInitSentLog = -3;
constexpr int32_t kInitRecvLog = -4;
constexpr int32_t kInitService = -6;

// Creates and closes one mail log; reports and returns fail_status when it
// cannot be created.
int32_t CheckLog(const char* log, const char* label, const char* routine, int32_t fail_status) {
  SlnLog* handle = SLN_CreateLog(log);
  if (!handle) {
    SLN_LogEvent(1, kEventFailed, 0u, label, routine);
    SLN_LogEvent(3, 0xE0020009u);
    return fail_status;
  }
  SLN_CloseLog(handle);
  return 0;
}

int32_t CheckLogs(const char* routine) {
  int32_t status = CheckLog("slnrecv", "SLN_CreateLog:hRecvLog", routine, kInitRecvLog);
  if (status == 0) status = CheckLog("slnsent", "SLN_CreateLog:hSentLog", routine, kInitSentLog);
  return status;
}

void UnInitialize();

int32_t Initialize(uint32_t echo, const char* profile) {
  // A second start without an end ends the first use, so that this one
  // takes its own profile and echo flag.
  UnInitialize();
  g_state.initialised = true;
  g_state.echo = echo;
  g_state.profile = profile;
  LibraryLock();

  QN_Trace("QN_InitializeWithProfileMT\n");
  Console("QN_InitializeWithProfileMT: app=%s;profile=%s\n", kAppName, profile ? profile : "(null)");
  uint32_t qn = profile ? QN_InitializeWithProfileMT(kAppName, profile, kAppFlags)
                        : QN_Initialize(kAppName, kAppFlags);
  int32_t status = 0;
  if (qn != 0) {
    Console("QN_InitializeWithProfileMT returned: 0x%lX\n", static_cast<unsigned long>(qn));
    status = kInitService;
  } else {
    SLN_SetEventMode(3);
    char root[260] = {};
    SLN_ConfGetRootPath(root);
    Console("Getting registry key %s\n", root);
    g_state.config = SLN_GetConfig(0);
    char sep[260] = {};
    SLN_ConfReadStringDefault(g_state.config, "Separator", sep, sizeof sep, ",");
    g_state.separator = sep[0];
    for (const std::string& warning : qncom::StatePrivacyWarnings()) ReportText(warning.c_str());
    status = CheckLogs("ZUDOVI_Initialize");
  }
  g_state.init_status = status;
  Console("%s return code = 0x%lX\n", "ZUDOVI_Initialize", static_cast<unsigned long>(static_cast<uint32_t>(status)));
  if (status != kInitService) {
    SLN_FlushEvents(0, 1);
    SLN_SetEventMode(2);
  } else {
    // "System initialisation error" and the product name, in windows-1251.
    Console("[E0020009] \xCE\xF8\xE8\xE1\xEA\xE0 \xE8\xED\xE8\xF6\xE8\xE0\xEB\xE8\xE7\xE0\xF6\xE8\xE8 "
            "\xF1\xE8\xF1\xF2\xE5\xEC\xFB\xD1\xF2\xE5\xEB\xE2\xE8\xED-Vodo.\n");
  }
  return status;
}

// Undoes what the status shows was done, then returns everything of the use
// but the stop and thread counters to its state at load: the next
// ZUDOVI_Initialize in the process starts as in a fresh one.
void UnInitialize() {
  if (!g_state.initialised.exchange(false)) return;
  int32_t status = g_state.init_status;
  if (status != kInitService) SLN_SetEventMode(3);
  if (status == 0 || status == kInitSentLog || status == kInitRecvLog) {
    uint32_t rc = CloseConfig(g_state.config);
    if (rc != 0) ReportFailure(rc, "CloseConfig", "ZUDOVI_UnInitialize");
    g_state.config = nullptr;
  }
  if (status != kInitService) {
    SLN_FlushEvents(0, 1);
    SLN_SetEventMode(2);
    QN_Uninitialize();
  }
  ForgetParams();
  qncom::ResetTrace();
  g_state.echo = 0;
  g_state.profile = nullptr;
  g_state.init_status = 0;
  g_state.separator = 0;
}

}  // namespace

uint32_t GetTimeout(const char* name) {
  uint32_t value = kDefaultTimeout;
  if (!name || SLN_ConfReadDWORD(SLN_GetConfig(0), name, &value) != 0) value = kDefaultTimeout;
  return value;
}

void InitDebugLog(const char* ext) {
  std::lock_guard<std::recursive_mutex> lock(LibraryLock());
  dlog_on_off(0);
  QnConfig* cfg = SLN_GetConfig(0);
  char filename[260] = {};
  if (SLN_ConfReadString(cfg, "Filename", filename, sizeof filename) == 0 && filename[0])
    set_dlog_name_ext(filename, ext ? ext : "", "dlog.txt");
  uint32_t value = 0;
  if (SLN_ConfReadDWORD(cfg, "dbgout", &value) == 0 && value) dlog_on_off(1);
  value = 0;
  if (SLN_ConfReadDWORD(cfg, "dbglvl", &value) == 0 && value) set_dlvl(value);
}
int32_t InitStatus() { return g_state.init_status.load(); }

uint32_t ReadStop() {
  uint32_t expected = 0;
  g_state.stop.compare_exchange_strong(expected, 0);
  return expected;
}

void RaiseStop() { g_state.stop.fetch_add(1); }
void CountThreadStarted() { g_state.active_threads.fetch_add(1); }
void CountThreadEnded() { g_state.active_threads.fetch_sub(1); }

bool PauseSeconds(uint32_t seconds) {
  for (uint32_t i = 0; i < seconds; ++i) {
    if (ReadStop() != 0) return false;
    platform::env()->SleepMs(1000);
  }
  return ReadStop() == 0;
}

uint32_t UnansweredTests() { return g_state.unanswered_tests.load(); }
void CountTestSent() { g_state.unanswered_tests.fetch_add(1); }
void ClearUnansweredTests() { g_state.unanswered_tests.store(0); }
void LowerUnansweredTests() {
  // Never below zero: a restart may follow a clear.
  uint32_t n = g_state.unanswered_tests.load();
  while (n > 0 && !g_state.unanswered_tests.compare_exchange_weak(n, n - 1)) {
  }
}

}  // namespace stz

using stz::g_state;

extern "C" {

int32_t ZUDOVI_Initialize(uint32_t echo, const char* profile) {
  const int32_t status =
      stz::Guarded("ZUDOVI_Initialize", stz::kInitService, [&] { return stz::Initialize(echo, profile); });
  if (status == stz::kInitService) {
    // A failure thrown half-way leaves the library as a reported one does.
    g_state.initialised = true;
    g_state.init_status = status;
  }
  return status;
}

void ZUDOVI_UnInitialize(void) { stz::GuardedVoid("ZUDOVI_UnInitialize", [] { stz::UnInitialize(); }); }

int32_t ZUDOVI_TestLog(void) {
  return stz::Guarded("ZUDOVI_TestLog", stz::kInitSentLog, [] {
    int32_t status = stz::CheckLogs("ZUDOVI_TestLog");
    if (status != 0) g_state.init_status = status;
    return status;
  });
}

void ZUDOVI_SetStop(void) { stz::RaiseStop(); }
uint32_t ZUDOVI_GetStop(void) { return stz::ReadStop(); }
void ZUDOVI_ClearStop(void) { g_state.stop.store(0); }
void ZUDOVI_ThreadStarted(void) { stz::CountThreadStarted(); }
void ZUDOVI_ThreadEnded(void) { stz::CountThreadEnded(); }
uint32_t ZUDOVI_ActiveThreads(void) { return g_state.active_threads.load(); }

uint32_t ZUDOVI_GetTimeout(const char* name) {
  return stz::Guarded("ZUDOVI_GetTimeout", stz::kDefaultTimeout, [&] { return stz::GetTimeout(name); });
}

void ZUDOVI_Wait(const char* name) {
  stz::PauseSeconds(stz::Guarded("ZUDOVI_Wait", stz::kDefaultTimeout, [&] { return stz::GetTimeout(name); }));
}

void ZUDOVI_InitDLog(const char* ext) {
  stz::GuardedVoid("ZUDOVI_InitDLog", [&] { stz::InitDebugLog(ext); });
}

}  // extern "C"
