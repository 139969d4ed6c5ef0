// A service manager that only pretends, for the tests of what calls it: the
// services it is given exist, a start makes one run and a stop ends it at
// once. It stands in for the system's manager while it lives.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/services/service_manager.h"

namespace stz::testing {

class PretendServices : public platform::ServiceManager {
 public:
  explicit PretendServices(const std::vector<std::string>& names);
  ~PretendServices() override;
  PretendServices(const PretendServices&) = delete;
  PretendServices& operator=(const PretendServices&) = delete;

  uint32_t Connect() override { return 0; }
  uint32_t OpenService(const std::string& name) override;
  uint32_t Start(const std::string& name) override;
  uint32_t Stop(const std::string& name) override;
  uint32_t Query(const std::string& name, platform::ServiceState* state) override;
  uint32_t Register(const std::string& name, const std::string& command) override;
  uint32_t Unregister(const std::string& name) override;

 private:
  std::mutex mu_;
  std::map<std::string, bool> running_;  // by name: every registered service
};

}  // namespace stz::testing
