// A fresh state folder per test: its own registry file, logs and services.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/env.h"
#include "platform/qncom/qncom.h"
#include "stzudovi.h"
#include "zudovi/config.h"

namespace stz::testing {

// SetUp gives each test a new mkdtemp folder as STZUDOVI_HOME and clears qncom's cache, the stop
// flag and the parameters; TearDown uninitialises only when Init passed, clears the cache again
// and deletes the folder.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array, not a
    // literal.
    char tmpl[] = "/tmp/stz-frame-XXXXXX";
    home_ = mkdtemp(tmpl);
    setenv("STZUDOVI_HOME", home_.c_str(), 1);
    // Reset after setenv, so qncom reads its configuration from the new home.
    qncom::ResetForTesting();
    ZUDOVI_ClearStop();
    // Zeroed so that no parameter loaded by an earlier test in the process carries over.
    std::memset(&ParamsForTesting(), 0, sizeof(GwParams));
  }
  void TearDown() override {
    if (initialised_) ZUDOVI_UnInitialize();
    qncom::ResetForTesting();
    std::filesystem::remove_all(home_);
  }

  // Writes registry.reg with the application's key holding `values`
  // (lines such as "\"ConnType\"=dword:00000000"), plus `extra` sections.
  void WriteRegistry(const std::string& values, const std::string& extra = "",
                     const std::string& key = "Software\\QUENTARA\\stelvin-gw-M") {
    // trunc replaces any earlier registry, and binary keeps the \r\n line ends as written. With
    // values "\"StoreMode\"=dword:00000000", the file holds REGEDIT4, a blank line, the
    // [HKEY_LOCAL_MACHINE\...] key line and then that value line.
    std::ofstream out(home_ + "/registry.reg", std::ios::binary | std::ios::trunc);
    out << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" << key << "]\r\n" << values << "\r\n" << extra;
    out.close();
    // Without this reset, a registry qncom had already cached would still be used.
    qncom::ResetForTesting();
  }

  void Init(const char* profile = nullptr) {
    ASSERT_EQ(ZUDOVI_Initialize(0, profile), 0);
    // Reached only when the assertion passed, because ASSERT_EQ returns from Init on failure.
    initialised_ = true;
  }

  // The events.log text written so far.
  std::string Events() {
    SLN_FlushEvents(0, 1);
    std::ifstream in(home_ + "/logs/events.log", std::ios::binary);
    // The whole file as bytes; empty when the log does not exist yet.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string home_;
  bool initialised_ = false;
};

// Forwards to the real system but sleeps no time, counting the sleeps.
class NoSleepEnv : public platform::Env {
 public:
  // Does not own real, which must outlive this object; only SleepMs and RenameNoReplace behave
  // differently from the real Env.
  explicit NoSleepEnv(platform::Env* real) : real_(real) {}
  uint32_t OpenFile(const std::string& p, const platform::FileOptions& o,
                    std::unique_ptr<platform::File>* f) override { return real_->OpenFile(p, o, f); }
  uint32_t DeleteFile(const std::string& p) override { return real_->DeleteFile(p); }
  uint32_t RenameNoReplace(const std::string& a, const std::string& b) override {
    // A nonzero rename_error fails each RenameNoReplace with that code and leaves the files
    // untouched.
    return rename_error ? rename_error : real_->RenameNoReplace(a, b);
  }
  uint32_t RenameReplace(const std::string& a, const std::string& b) override { return real_->RenameReplace(a, b); }
  uint32_t CreateDir(const std::string& p, uint32_t m) override { return real_->CreateDir(p, m); }
  bool DirExists(const std::string& p) override { return real_->DirExists(p); }
  bool FileExists(const std::string& p) override { return real_->FileExists(p); }
  uint32_t Stat(const std::string& p, platform::DirEntry* e) override { return real_->Stat(p, e); }
  uint32_t ListDir(const std::string& d, const std::string& pat, std::vector<platform::DirEntry>* o) override {
    return real_->ListDir(d, pat, o);
  }
  bool ComputerName(std::string* o) override { return real_->ComputerName(o); }
  bool HostName(std::string* o) override { return real_->HostName(o); }
  uint64_t ThreadId() override { return real_->ThreadId(); }
  uint32_t ProcessId() override { return real_->ProcessId(); }
  // Returns at once; tests read sleeps and slept_ms to see how long the code would have waited.
  void SleepMs(uint32_t ms) override { ++sleeps; slept_ms += ms; }
  int64_t NowUnix() override { return real_->NowUnix(); }
  int64_t NowMicros() override { return real_->NowMicros(); }
  bool ZoneAt(int64_t t, platform::LocalZone* z) override { return real_->ZoneAt(t, z); }
  bool GetEnv(const std::string& n, std::string* o) override { return real_->GetEnv(n, o); }
  uint32_t SpawnDetached(const std::string& c, int64_t* pid) override { return real_->SpawnDetached(c, pid); }
  bool ProcessAlive(int64_t pid) override { return real_->ProcessAlive(pid); }
  uint32_t TerminateProcess(int64_t pid) override { return real_->TerminateProcess(pid); }

  int sleeps = 0;
  uint64_t slept_ms = 0;
  uint32_t rename_error = 0;

 private:
  platform::Env* real_;
};

// Installs a NoSleepEnv for the scope of a test.
class ScopedNoSleep {
 public:
  // env_ wraps the default in place when the scope begins, because it is built before the override
  // is installed.
  ScopedNoSleep() : env_(platform::Env::Default()) { platform::Env::SetDefaultForTesting(&env_); }
  ~ScopedNoSleep() { platform::Env::SetDefaultForTesting(nullptr); }
  NoSleepEnv* operator->() { return &env_; }

 private:
  NoSleepEnv env_;
};

}  // namespace stz::testing
