#include "platform/services/service_host.h"

namespace stz::platform {

// The substitute starts services as plain processes and stops them by signal.
int RunAsService(const std::string&, const std::function<int()>& body, const std::function<void()>&) { return body(); }

}  // namespace stz::platform
