// The Windows service control manager. Each call opens the manager and the
// service with only the access it needs and closes both before it returns.
#include <memory>
#include <string>

#include "platform/os/env.h"
#include "platform/os/wide_text.h"
#include "platform/services/service_manager.h"

namespace stz::platform {
namespace {

// Lets ScHandle close service handles when it goes out of scope, so every early return closes the
// manager and service handles it opened.
struct HandleCloser {
  void operator()(SC_HANDLE h) const { ::CloseServiceHandle(h); }
};
using ScHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, HandleCloser>;

// The manager on this machine, or the error of the attempt.
uint32_t OpenManager(DWORD access, ScHandle* out) {
  // A null handle from the system yields the last error; success yields 0.
  out->reset(::OpenSCManagerW(nullptr, nullptr, access));
  return *out ? 0 : ::GetLastError();
}

// Invalid names and names that fail UTF-8 conversion are reported as 1060 without asking the
// manager. The manager handle stays open in *manager because the service handle was opened through
// it; the caller holds both.
uint32_t OpenNamed(const std::string& name, DWORD manager_access, DWORD access, ScHandle* manager,
                   ScHandle* service) {
  std::wstring wide;
  if (!ValidServiceName(name) || !Utf8ToWide(name, &wide)) return kErrServiceDoesNotExist;
  if (uint32_t err = OpenManager(manager_access, manager)) return err;
  service->reset(::OpenServiceW(manager->get(), wide.c_str(), access));
  return *service ? 0 : ::GetLastError();
}

class ScmServiceManager final : public ServiceManager {
 public:
  uint32_t Connect() override {
    ScHandle manager;
    // Only tests that the manager opens with execute access; the handle closes on return.
    return OpenManager(GENERIC_EXECUTE, &manager);
  }

  uint32_t OpenService(const std::string& name) override {
    ScHandle manager, service;
    return OpenNamed(name, GENERIC_EXECUTE, SERVICE_QUERY_STATUS, &manager, &service);
  }

  uint32_t Start(const std::string& name) override {
    ScHandle manager, service;
    if (uint32_t err =
            OpenNamed(name, SC_MANAGER_ALL_ACCESS, SERVICE_START | SERVICE_QUERY_STATUS, &manager, &service))
      return err;
    // Starts without arguments; a service already running yields the system's
    // ERROR_SERVICE_ALREADY_RUNNING, which is 1056.
    return ::StartServiceW(service.get(), 0, nullptr) ? 0 : ::GetLastError();
  }

  uint32_t Stop(const std::string& name) override {
    ScHandle manager, service;
    if (uint32_t err = OpenNamed(name, GENERIC_EXECUTE, SERVICE_STOP | SERVICE_QUERY_STATUS, &manager, &service))
      return err;
    SERVICE_STATUS status{};
    // Returns once the stop request is delivered, not once the service has stopped; a service not
    // running yields ERROR_SERVICE_NOT_ACTIVE, which is 1062.
    return ::ControlService(service.get(), SERVICE_CONTROL_STOP, &status) ? 0 : ::GetLastError();
  }

  uint32_t Query(const std::string& name, ServiceState* state) override {
    ScHandle manager, service;
    if (uint32_t err = OpenNamed(name, GENERIC_EXECUTE, SERVICE_QUERY_STATUS, &manager, &service)) return err;
    SERVICE_STATUS status{};
    if (!::QueryServiceStatus(service.get(), &status)) return ::GetLastError();
    *state = static_cast<ServiceState>(status.dwCurrentState);
    return 0;
  }

  uint32_t Register(const std::string& name, const std::string& command) override {
    std::wstring wide_name, wide_command;
    if (!ValidServiceName(name) || !Utf8ToWide(name, &wide_name)) return kErrInvalidName;
    if (command.empty() || !Utf8ToWide(command, &wide_command)) return kErrInvalidParameter;
    ScHandle manager, service;
    if (uint32_t err = OpenManager(SC_MANAGER_ALL_ACCESS, &manager)) return err;
    // The display name is the service name; the service runs in its own process, starts on demand,
    // and runs under LocalSystem because no account is given.
    service.reset(::CreateServiceW(manager.get(), wide_name.c_str(), wide_name.c_str(), SERVICE_ALL_ACCESS,
                                   SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                   wide_command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (service) return 0;
    // Any failure other than an existing service is returned as is.
    if (::GetLastError() != ERROR_SERVICE_EXISTS) return ::GetLastError();
    service.reset(::OpenServiceW(manager.get(), wide_name.c_str(), SERVICE_CHANGE_CONFIG));
    if (!service) return ::GetLastError();
    // For an existing service only the command line changes; type, start type and error control
    // are left as they are.
    const bool changed =
        ::ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                               wide_command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return changed ? 0 : ::GetLastError();
  }

  uint32_t Unregister(const std::string& name) override {
    ScHandle manager, service;
    if (uint32_t err = OpenNamed(name, SC_MANAGER_ALL_ACCESS, DELETE, &manager, &service)) return err;
    // The system marks the service for deletion; it disappears once it is stopped and all its
    // handles are closed.
    return ::DeleteService(service.get()) ? 0 : ::GetLastError();
  }
};

}  // namespace

ServiceManager* SystemServiceManager() {
  // Never deleted, so the manager outlives every caller.
  static ScmServiceManager* manager = new ScmServiceManager;  // lives until exit
  return manager;
}

}  // namespace stz::platform
