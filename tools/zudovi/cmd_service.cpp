// zudovi service start|stop|remove [--profile P] NAME: starts or stops a
// registered service (e.g. SLNSPOOLSVC), as the library does when it
// restarts the spool service, or removes its registration.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/env.h"
#include "platform/services/service_manager.h"
#include "stzudovi.h"
#include "tools/zudovi/command.h"
#include "tools/zudovi/profile_arg.h"

namespace zudovi_tool {
namespace {

struct ServiceArgs {
  std::string profile;
  std::string name;
};

bool Parse(const std::vector<std::string>& args, ServiceArgs* out) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--profile" && i + 1 < args.size()) {
      out->profile = args[++i];
      if (!CheckProfile(out->profile)) return false;
    } else if (out->name.empty() && !args[i].empty() && args[i].rfind("-", 0) != 0) {
      out->name = args[i];
    } else {
      return false;
    }
  }
  return !out->name.empty();
}

// The library's own start or stop, which tells its failures as events.
int Control(const std::vector<std::string>& args, bool start) {
  ServiceArgs a;
  if (!Parse(args, &a)) return kBadUsage;
  if (ZUDOVI_Initialize(0, a.profile.empty() ? nullptr : a.profile.c_str()) == -6) {
    std::fprintf(stderr, "zudovi: the configuration service could not be initialised\n");
    return 1;
  }
  const uint32_t done = start ? ZUDOVI_StartServiceByName(a.name.c_str()) : ZUDOVI_StopServiceByName(a.name.c_str());
  ZUDOVI_UnInitialize();
  const std::string service = Suffixed(a.name, a.profile, "_");
  if (!done) {
    std::fprintf(stderr, "zudovi: %s did not %s (zudovi events tail)\n", service.c_str(), start ? "start" : "stop");
    return 1;
  }
  std::printf("%s %s\n", service.c_str(), start ? "started" : "stopped");
  return 0;
}

int Start(const std::vector<std::string>& args) { return Control(args, true); }
int Stop(const std::vector<std::string>& args) { return Control(args, false); }

// A registration outlives the gateway's state folder where the system keeps
// it (Windows): this is how it goes.
int Remove(const std::vector<std::string>& args) {
  ServiceArgs a;
  if (!Parse(args, &a)) return kBadUsage;
  if (ZUDOVI_Initialize(0, a.profile.empty() ? nullptr : a.profile.c_str()) == -6) {
    std::fprintf(stderr, "zudovi: the configuration service could not be initialised\n");
    return 1;
  }
  const std::string service = Suffixed(a.name, a.profile, "_");
  const uint32_t err = stz::platform::ServiceManager::Default()->Unregister(service);
  ZUDOVI_UnInitialize();
  if (err) {
    std::fprintf(stderr, "zudovi: %s was not removed: %s\n", service.c_str(),
                 stz::platform::SystemErrorText(err).c_str());
    return 1;
  }
  std::printf("%s removed\n", service.c_str());
  return 0;
}

const ZudoviCommand kStart("service start", "[--profile P] NAME   (e.g. SLNSPOOLSVC)", Start);
const ZudoviCommand kStop("service stop", "[--profile P] NAME", Stop);
const ZudoviCommand kRemove("service remove", "[--profile P] NAME", Remove);

}  // namespace
}  // namespace zudovi_tool
