// An Env double for the identity and clock questions the field bodies ask
// (host name, thread id, time, time zone); everything else goes to the real
// environment. Installed for the lifetime of the object.
#pragma once

#include <string>

#include "platform/os/env.h"

namespace stz::mime::testing {

class FakeClockEnv : public platform::Env {
 public:
  // The constructor captures the current default before installing itself, so every forwarded call
  // reaches that earlier environment rather than this object. The destructor passes nullptr rather
  // than real_.
  FakeClockEnv() : real_(platform::Env::Default()) { platform::Env::SetDefaultForTesting(this); }
  ~FakeClockEnv() override { platform::Env::SetDefaultForTesting(nullptr); }

  // Calls from here through TerminateProcess forward unchanged. This includes NowMicros, so only
  // the seconds clock (NowUnix) is fixed while the microsecond clock stays real.
  uint32_t OpenFile(const std::string& p, const platform::FileOptions& o,
                    std::unique_ptr<platform::File>* f) override { return real_->OpenFile(p, o, f); }
  uint32_t DeleteFile(const std::string& p) override { return real_->DeleteFile(p); }
  uint32_t RenameNoReplace(const std::string& a, const std::string& b) override { return real_->RenameNoReplace(a, b); }
  uint32_t RenameReplace(const std::string& a, const std::string& b) override { return real_->RenameReplace(a, b); }
  uint32_t CreateDir(const std::string& p, uint32_t m) override { return real_->CreateDir(p, m); }
  bool DirExists(const std::string& p) override { return real_->DirExists(p); }
  bool FileExists(const std::string& p) override { return real_->FileExists(p); }
  uint32_t Stat(const std::string& p, platform::DirEntry* e) override { return real_->Stat(p, e); }
  uint32_t ListDir(const std::string& d, const std::string& pat, std::vector<platform::DirEntry>* o) override {
    return real_->ListDir(d, pat, o);
  }
  uint32_t ProcessId() override { return real_->ProcessId(); }
  void SleepMs(uint32_t ms) override { real_->SleepMs(ms); }
  int64_t NowMicros() override { return real_->NowMicros(); }
  bool GetEnv(const std::string& n, std::string* o) override { return real_->GetEnv(n, o); }
  uint32_t SpawnDetached(const std::string& c, int64_t* pid) override { return real_->SpawnDetached(c, pid); }
  bool ProcessAlive(int64_t pid) override { return real_->ProcessAlive(pid); }
  uint32_t TerminateProcess(int64_t pid) override { return real_->TerminateProcess(pid); }

  // An empty name makes the call report failure, which lets a test simulate an unknown name by
  // clearing the field. The output is still overwritten with the empty string.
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
  // The summer window is half-open. For example, with summer_from=100 and summer_to=200, t=199
  // gives 120/"CEST" and t=200 gives 60/"CET". With zone_known false the call fails and z is left
  // untouched.
  bool ZoneAt(int64_t t, platform::LocalZone* z) override {
    if (!zone_known) return false;
    bool summer = t >= summer_from && t < summer_to;
    z->offset_minutes = summer ? summer_offset : winter_offset;
    z->daylight = summer;
    z->name = summer ? summer_name : winter_name;
    return true;
  }

  // These fields are public so that a test can set them before the code under test asks for them.
  std::string host_name = "mail.example.com";
  std::string computer_name = "GATEWAY";
  uint64_t thread_id = 1234567;
  int64_t now = 1796292000;  // Thu, 3 Dec 2026 10:00:00 UTC
  bool zone_known = true;
  int winter_offset = 60, summer_offset = 120;
  std::string winter_name = "CET", summer_name = "CEST";
  // Both bounds default to 0, which makes the window empty, so every time falls in winter (offset
  // 60, "CET") until a test sets them.
  int64_t summer_from = 0, summer_to = 0;

 private:
  // real_ is not owned; it points to the environment that was the default at construction.
  platform::Env* real_;
};

}  // namespace stz::mime::testing
