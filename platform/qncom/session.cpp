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
std::optional<std::string>& Profile() {  // empty optional: no session was opened yet
  static auto* p = new std::optional<std::string>;
  return *p;
}

uint32_t Open(const char* app, const char* profile) {
  if (!app || !*app) return platform::kErrInvalidParameter;
  try {
    if (uint32_t err = EnsureHome()) return err;
    FixProcessProfile(profile);
    OpenThreadSession();
    return 0;
  } catch (...) {
    return platform::kErrNotEnoughMemory;
  }
}
}  // namespace

void FixProcessProfile(const char* profile) {
  std::lock_guard<std::mutex> lock(ProfileMu());
  if (!Profile()) Profile() = std::string(profile ? profile : "");
}

std::string ProcessProfile() {
  std::lock_guard<std::mutex> lock(ProfileMu());
  return Profile().value_or("");
}

void ResetForTesting() {
  {
    std::lock_guard<std::mutex> lock(ProfileMu());
    Profile().reset();
  }
  RegistryStore::Instance().Reset();
  ResetEventsForTesting();
  ForgetSecrets();
  ResetTraceForTesting();
}

}  // namespace stz::qncom

uint32_t QN_Initialize(const char* app, uint32_t) { return stz::qncom::Open(app, nullptr); }

uint32_t QN_InitializeWithProfileMT(const char* app, const char* profile, uint32_t) {
  return stz::qncom::Open(app, profile);
}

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
