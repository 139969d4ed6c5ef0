// Service control by name for code inside the library; the
// ZUDOVI_StopServiceByName, ZUDOVI_StartServiceByName and
// ZUDOVI_ServiceIsAlive exports wrap them with the same results.
#pragma once

#include <cstdint>
#include <string>

namespace stz {

// The name the service control manager knows: "<name>_<profile>" when the
// library was initialised with a profile, else name.
std::string ServiceName(const char* name);

uint32_t StopService(const char* name);
uint32_t StartService(const char* name);
// 1 when the service is known and not stopped, else 0.
uint32_t ServiceIsAlive(const char* name);

}  // namespace stz
