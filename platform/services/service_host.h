// A long-running program that the service manager may start as a service
// and a person may start from a console.
#pragma once

#include <functional>
#include <string>

namespace stz::platform {

// Runs body and returns its exit code. On Windows, when the service control
// manager started this process as the service `name`, body runs as that
// service: it is reported running, a stop request from the manager calls
// stop() (body is to return soon after), and body's end is reported as the
// service's stop. Started any other way, body just runs; stop requests then
// come as signals, which are the caller's to catch.
int RunAsService(const std::string& name, const std::function<int()>& body, const std::function<void()>& stop);

}  // namespace stz::platform
