// An Env double for the identity and clock questions the field bodies ask
// (host name, thread id, time, time zone); everything else goes to the real
// environment. Installed for the lifetime of the object.
#pragma once

#include <string>

#include "platform/os/env_wrapper.h"

namespace stz::mime::testing {

class FakeClockEnv : public platform::EnvWrapper {
 public:
  FakeClockEnv() : EnvWrapper(platform::Env::Default()) { platform::Env::SetDefaultForTesting(this); }
  ~FakeClockEnv() override { platform::Env::SetDefaultForTesting(nullptr); }

  bool ComputerName(std::string* o) override {
    *o = computer_name;
    return !computer_name.empty();
  }
  bool HostName(std::string* o) override {
    *o = host_name;
    return !host_name.empty();
  }
  uint64_t ThreadId() override { return thread_id; }
  int64_t NowUnix() override { return now; }
  bool ZoneAt(int64_t t, platform::LocalZone* z) override {
    if (!zone_known) return false;
    bool summer = t >= summer_from && t < summer_to;
    z->offset_minutes = summer ? summer_offset : winter_offset;
    z->daylight = summer;
    z->name = summer ? summer_name : winter_name;
    return true;
  }

  std::string host_name = "mail.example.com";
  std::string computer_name = "GATEWAY";
  uint64_t thread_id = 1234567;
  int64_t now = 1796292000;  // Thu, 3 Dec 2026 10:00:00 UTC
  bool zone_known = true;
  int winter_offset = 60, summer_offset = 120;
  std::string winter_name = "CET", summer_name = "CEST";
  int64_t summer_from = 0, summer_to = 0;
};

}  // namespace stz::mime::testing
