// A fresh state folder per test: its own registry file, logs and services.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/env.h"
#include "platform/os/env_wrapper.h"
#include "platform/qncom/qncom.h"
#include "stzudovi.h"
#include "testing/temp_dir.h"
#include "testing/temp_home.h"
#include "zudovi/config.h"

namespace stz::testing {

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZUDOVI_ClearStop();
    std::memset(&ParamsForTesting(), 0, sizeof(GwParams));
  }
  void TearDown() override {
    if (initialised_) ZUDOVI_UnInitialize();
  }

  // Writes registry.reg with the application's key holding `values`
  // (lines such as "\"ConnType\"=dword:00000000"), plus `extra` sections.
  void WriteRegistry(const std::string& values, const std::string& extra = "",
                     const std::string& key = "Software\\QUENTARA\\stelvin-gw-M") {
    std::ofstream out(home_ + "/registry.reg", std::ios::binary | std::ios::trunc);
    out << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" << key << "]\r\n" << values << "\r\n" << extra;
    out.close();
    // It holds passwords.
    std::filesystem::permissions(home_ + "/registry.reg",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    qncom::ResetForTesting();
  }

  void Init(const char* profile = nullptr) {
    ASSERT_EQ(ZUDOVI_Initialize(0, profile), 0);
    initialised_ = true;
  }

  // The events.log text written so far.
  std::string Events() {
    SLN_FlushEvents(0, 1);
    std::ifstream in(home_ + "/logs/events.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempHome temp_;
  std::string home_ = temp_.path();
  bool initialised_ = false;
};

// Forwards to the real system but sleeps no time, counting the sleeps.
class NoSleepEnv : public platform::EnvWrapper {
 public:
  explicit NoSleepEnv(platform::Env* real) : EnvWrapper(real) {}
  uint32_t RenameNoReplace(const std::string& a, const std::string& b) override {
    return rename_error ? rename_error : EnvWrapper::RenameNoReplace(a, b);
  }
  void SleepMs(uint32_t ms) override {
    ++sleeps;
    slept_ms += ms;
  }

  int sleeps = 0;
  uint64_t slept_ms = 0;
  uint32_t rename_error = 0;
};

// Installs a NoSleepEnv for the scope of a test.
class ScopedNoSleep {
 public:
  ScopedNoSleep() : env_(platform::Env::Default()) { platform::Env::SetDefaultForTesting(&env_); }
  ~ScopedNoSleep() { platform::Env::SetDefaultForTesting(nullptr); }
  NoSleepEnv* operator->() { return &env_; }

 private:
  NoSleepEnv env_;
};

}  // namespace stz::testing
