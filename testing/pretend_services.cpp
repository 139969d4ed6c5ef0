/*
 * Keeps a map from service name to a running flag as the whole state of a pretend service manager.
 * The constructor fills the map with stopped services and passes itself to SetDefaultForTesting,
 * and the destructor passes nullptr. Every call locks mu_ and looks up the name, answering
 * kErrServiceDoesNotExist for an unknown one. Start and Stop flip the flag only from the opposite
 * state.
 */
#include "testing/pretend_services.h"

namespace stz::testing {

using platform::ServiceState;

PretendServices::PretendServices(const std::vector<std::string>& names) {
  for (const std::string& name : names) running_[name] = false;
  SetDefaultForTesting(this);
}

PretendServices::~PretendServices() { SetDefaultForTesting(nullptr); }

uint32_t PretendServices::OpenService(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  return running_.count(name) ? 0 : platform::kErrServiceDoesNotExist;
}

uint32_t PretendServices::Start(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = running_.find(name);
  if (it == running_.end()) return platform::kErrServiceDoesNotExist;
  if (it->second) return platform::kErrServiceAlreadyRunning;
  it->second = true;
  return 0;
}

uint32_t PretendServices::Stop(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = running_.find(name);
  if (it == running_.end()) return platform::kErrServiceDoesNotExist;
  if (!it->second) return platform::kErrServiceNotActive;
  it->second = false;
  return 0;
}

uint32_t PretendServices::Query(const std::string& name, ServiceState* state) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = running_.find(name);
  if (it == running_.end()) return platform::kErrServiceDoesNotExist;
  *state = it->second ? ServiceState::kRunning : ServiceState::kStopped;
  return 0;
}

uint32_t PretendServices::Register(const std::string& name, const std::string&) {
  std::lock_guard<std::mutex> lock(mu_);
  // emplace leaves an existing entry as it is: registering a running service again keeps it
  // running and still answers 0. The command is ignored.
  running_.emplace(name, false);
  return 0;
}

uint32_t PretendServices::Unregister(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  return running_.erase(name) ? 0 : platform::kErrServiceDoesNotExist;
}

}  // namespace stz::testing
