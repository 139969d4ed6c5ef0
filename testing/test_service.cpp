/*
 * Builds the command line of the test service binary and ties its registration with the default
 * manager to the scope. The constructor keeps the registration status; the destructor stops the
 * service, waits for it to stop, then unregisters it.
 */
#include "testing/test_service.h"

#include <filesystem>

#include "platform/os/env.h"
#include "platform/services/service_manager.h"

namespace stz::testing {

using platform::ServiceManager;
using platform::ServiceState;

std::string TestServiceCommand(int linger_ms) {
  // Absolute: the manager starts it from a folder of its own.
  std::string program = std::filesystem::absolute(STZ_TEST_SERVICE).string();
  // Quoted when it has a space, so the manager does not split the path before the linger argument.
  if (program.find(' ') != std::string::npos) program = "\"" + program + "\"";
  return program + " " + std::to_string(linger_ms);
}

std::string UniqueServiceName(const std::string& base) {
  return base + std::to_string(platform::env()->ProcessId());
}

ScopedTestService::ScopedTestService(std::string name, int linger_ms)
    : name_(std::move(name)), registered_(ServiceManager::Default()->Register(name_, TestServiceCommand(linger_ms))) {}

ScopedTestService::~ScopedTestService() {
  ServiceManager* scm = ServiceManager::Default();
  if (scm->Stop(name_) == 0) {
    ServiceState state = ServiceState::kStopPending;
    // At most 100 polls of 50 ms, about five seconds; a failed Query ends the wait early, and
    // unregistration follows either way.
    for (int i = 0; i < 100 && scm->Query(name_, &state) == 0 && state != ServiceState::kStopped; ++i)
      platform::env()->SleepMs(50);
  }
  scm->Unregister(name_);
}

}  // namespace stz::testing
