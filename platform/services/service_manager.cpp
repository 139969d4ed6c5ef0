/*
 * Checks service names and picks the manager Default() returns: the test manager while one is set,
 * otherwise the system's.
 */
#include "platform/services/service_manager.h"

#include <atomic>

namespace stz::platform {
namespace {
std::atomic<ServiceManager*> g_test_manager{nullptr};
}  // namespace

bool ValidServiceName(const std::string& name) {
  // Rejects empty names, names over 256 bytes and names starting with a dot.
  if (name.empty() || name.size() > 256 || name[0] == '.') return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

ServiceManager* ServiceManager::Default() {
  if (ServiceManager* m = g_test_manager.load()) return m;
  return SystemServiceManager();
}

void ServiceManager::SetDefaultForTesting(ServiceManager* manager) { g_test_manager.store(manager); }

}  // namespace stz::platform
