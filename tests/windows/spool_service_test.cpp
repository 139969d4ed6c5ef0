// zudovi spool as a service of the Windows service manager: installed by the
// tool, started and stopped through the library's exports.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/os/env.h"
#include "platform/services/service_manager.h"
#include "stzudovi.h"
#include "testing/temp_home.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A .reg file's string: its backslashes doubled.
std::string RegString(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\\' ? std::string(2, c) : std::string(1, c);
  return out;
}

bool WaitFor(const std::function<bool()>& done) {
  for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

TEST(SpoolServiceTest, InstalledItRunsAsAServiceAndEndsOnTheStopRequest) {
  stz::testing::TempHome temp;
  const fs::path home = temp.path();
  const fs::path gw = home / "gw", peer = home / "peer";
  fs::create_directories(gw / "Out");
  fs::create_directories(peer);
  // A profile of this process alone: the manager is one for the machine.
  const std::string profile = "W" + std::to_string(stz::platform::env()->ProcessId());
  const std::string service = "SLNSPOOLSVC_" + profile;
  {
    std::ofstream reg(home / "registry.reg", std::ios::binary);
    reg << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\QUENTARA\\stelvin-gw-M\\" << profile
        << "]\r\n\"INITmail_root\"=\"" << RegString(gw.string()) << "\"\r\n\"ConnType\"=dword:00000001\r\n";
  }
  std::ofstream(gw / "Out" / "a.eml", std::ios::binary) << "a";

  const std::string tool = fs::absolute(STZ_TOOL).string();
  const std::string install = "\"" + tool + "\" spool --install --profile " + profile + " --peer-in \"" +
                              peer.string() + "\" >NUL";
  // cmd /c drops the outer quotes of what it is given.
  ASSERT_EQ(std::system(("\"" + install + "\"").c_str()), 0) << install;
  struct Unregister {
    std::string name;
    ~Unregister() { stz::platform::ServiceManager::Default()->Unregister(name); }
  } unregister{service};

  ASSERT_EQ(ZUDOVI_Initialize(0, profile.c_str()), 0);
  EXPECT_EQ(ZUDOVI_StartServiceByName("SLNSPOOLSVC"), 1u);
  EXPECT_EQ(ZUDOVI_ServiceIsAlive("SLNSPOOLSVC"), 1u);
  EXPECT_TRUE(WaitFor([&] { return fs::exists(gw / "Sent" / "a.eml"); }));
  EXPECT_EQ(ReadFile(peer / "a.eml"), "a");
  const auto asked = Clock::now();
  EXPECT_EQ(ZUDOVI_StopServiceByName("SLNSPOOLSVC"), 1u);
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(8));  // the call itself waits 2 s, polls each second
  EXPECT_EQ(ZUDOVI_ServiceIsAlive("SLNSPOOLSVC"), 0u);
  ZUDOVI_UnInitialize();
  const std::string log = ReadFile(home / "logs" / ("spool_" + profile + ".log"));
  EXPECT_NE(log.find("carried a.eml"), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("stopped\n")) << log;
}

}  // namespace
