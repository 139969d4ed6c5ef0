// A real service for the tests of service control, under whichever manager
// the system has (the Windows one is one for the whole machine).
#pragma once

#include <string>

namespace stz::testing {

// The command line of the test service program: the manager starts it, it
// runs until it is stopped and then lingers linger_ms before it ends.
std::string TestServiceCommand(int linger_ms = 0);

// base with this process's id: no other test process uses the name.
std::string UniqueServiceName(const std::string& base);

// Registers name to run TestServiceCommand(linger_ms) for the scope; after
// it the service is stopped and its registration removed.
class ScopedTestService {
 public:
  explicit ScopedTestService(std::string name, int linger_ms = 0);
  ~ScopedTestService();
  ScopedTestService(const ScopedTestService&) = delete;
  ScopedTestService& operator=(const ScopedTestService&) = delete;

  const std::string& name() const { return name_; }
  // 0 or the manager's error for the registration.
  uint32_t registered() const { return registered_; }

 private:
  std::string name_;
  uint32_t registered_;
};

}  // namespace stz::testing
