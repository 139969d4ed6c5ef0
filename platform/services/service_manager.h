// The service control manager the library asks to start, stop and query
// services, and the tool asks to register them.
//
// On Windows it is the system's own. Elsewhere it is a substitute: a
// service is described in the registry under
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\<name> by its
// "ImagePath" (a command line); a started service is a detached process
// whose pid is kept in services/<name>.pid under the state folder.
// Thread-safe. Results are Windows error codes (0 success).
#pragma once

#include <cstdint>
#include <string>

#ifdef _WIN32
// windows.h names OpenService as a macro; taken in here first, and the
// macro dropped, ServiceManager::OpenService keeps its name.
#include <windows.h>
#undef OpenService
#endif

namespace stz::platform {

enum class ServiceState : uint32_t {
  kStopped = 1,
  kStartPending = 2,
  kStopPending = 3,
  kRunning = 4,
};

constexpr uint32_t kErrServiceAlreadyRunning = 1056;
constexpr uint32_t kErrServiceDoesNotExist = 1060;
constexpr uint32_t kErrServiceNotActive = 1062;

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;

  static ServiceManager* Default();
  // Replaces Default() until called again with nullptr; for tests.
  static void SetDefaultForTesting(ServiceManager* manager);

  // Whether the manager can be used at all.
  virtual uint32_t Connect() = 0;
  // Whether the service exists: 0, or 1060.
  virtual uint32_t OpenService(const std::string& name) = 0;
  // Starts it; 1056 when it runs already.
  virtual uint32_t Start(const std::string& name) = 0;
  // Asks it to stop; 1062 when it does not run.
  virtual uint32_t Stop(const std::string& name) = 0;
  virtual uint32_t Query(const std::string& name, ServiceState* state) = 0;
  // Registers the service to run command (a command line) when started, or
  // gives a registered one that command.
  virtual uint32_t Register(const std::string& name, const std::string& command) = 0;
  // Removes the registration; 1060 when there is none.
  virtual uint32_t Unregister(const std::string& name) = 0;
};

// A name becomes a registry key and a file name: nothing that leads elsewhere.
bool ValidServiceName(const std::string& name);

// The system's manager, for Default(); lives until the process ends.
ServiceManager* SystemServiceManager();

}  // namespace stz::platform
