// Sessions of threads with the service and the process-wide profile.
#include <mutex>
#include <optional>

#include "platform/os/env.h"
#include "platform/qncom/dlog.h"
#include "platform/qncom/event_sink.h"
#include "platform/qncom/qncom.h"
#include "platform/qncom/registry_store.h"
#include "platform/qncom/secrets.h"
#include "platform/qncom/state_files.h"

namespace stz::qncom {
namespace {
std::mutex& ProfileMu() {
  static auto* mu = new std::mutex;
  return *mu;
}
// The profile of the open sessions; empty optional: none is open.
std::optional<std::string>& Profile() {
  static auto* p = new std::optional<std::string>;
  return *p;
}
// Counted across all threads; the first join sets the profile and the last leave clears it.
size_t g_sessions = 0;  // threads with an open session; guarded by ProfileMu

// A null or empty app is refused before anything is created; the state folder is made before the
// thread session opens, and any exception becomes kErrNotEnoughMemory.
uint32_t Open(const char* app, const char* profile) {
  if (!app || !*app) return platform::kErrInvalidParameter;
  try {
    if (uint32_t err = EnsureHome()) return err;
    OpenThreadSession(profile);
    return 0;
  } catch (...) {
    return platform::kErrNotEnoughMemory;
  }
}
}  // namespace

void JoinProcessSession(const char* profile) {
  std::lock_guard<std::mutex> lock(ProfileMu());
  // Only the first joiner's profile is kept; later joiners' profiles are ignored until the count
  // falls back to zero. A null profile becomes "".
  if (g_sessions++ == 0) Profile() = std::string(profile ? profile : "");
}

void LeaveProcessSession() {
  std::lock_guard<std::mutex> lock(ProfileMu());
  // The count never goes below zero, so an extra leave does nothing.
  if (g_sessions > 0 && --g_sessions == 0) Profile().reset();
}

std::string ProcessProfile() {
  std::lock_guard<std::mutex> lock(ProfileMu());
  // Returns "" both when no session is open and when one was opened with an empty profile.
  return Profile().value_or("");
}

void ResetForTesting() {
  ResetEventsForTesting();
  {
    std::lock_guard<std::mutex> lock(ProfileMu());
    Profile().reset();
    g_sessions = 0;
  }
  RegistryStore::Instance().Reset();
  ForgetSecrets();
  ResetTrace();
}

}  // namespace stz::qncom

uint32_t QN_Initialize(const char* app, uint32_t) { return stz::qncom::Open(app, nullptr); }

uint32_t QN_InitializeWithProfileMT(const char* app, const char* profile, uint32_t) {
  return stz::qncom::Open(app, profile);
}

// Always returns 0; any exception from closing the session is swallowed.
uint32_t QN_Uninitialize() {
  try {
    stz::qncom::CloseThreadSession();
  } catch (...) {
  }
  return 0;
}

void QN_Trace(const char* line) {
  if (line) dlog("%s", line);
}
