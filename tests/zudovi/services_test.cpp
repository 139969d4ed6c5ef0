#include <map>

#include "platform/services/service_manager.h"
#include "tests/zudovi/frame_fixture.h"

namespace stz::testing {
namespace {

using platform::ServiceState;

class ServicesTest : public FrameTest {
 protected:
  void Register(const std::string& name, const std::string& image) {
    services_ += "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\" + name + "]\r\n\"ImagePath\"=\"" +
                 image + "\"\r\n\r\n";
  }
  std::string services_;
};

#ifdef _WIN32
constexpr const char* kLongRunning = "ping -n 60 127.0.0.1";
#else
constexpr const char* kLongRunning = "sleep 60";
#endif

TEST_F(ServicesTest, StartQueryStopARealProcess) {
  Register("TESTSVC", kLongRunning);
  WriteRegistry("", services_);
  Init();
  EXPECT_EQ(ZUDOVI_ServiceIsAlive("TESTSVC"), 0u);
  ASSERT_EQ(ZUDOVI_StartServiceByName("TESTSVC"), 1u);
  EXPECT_EQ(ZUDOVI_ServiceIsAlive("TESTSVC"), 1u);
  EXPECT_EQ(ZUDOVI_StartServiceByName("TESTSVC"), 0u);  // runs already
  EXPECT_EQ(ZUDOVI_StopServiceByName("TESTSVC"), 1u);
  EXPECT_EQ(ZUDOVI_ServiceIsAlive("TESTSVC"), 0u);
  std::string events = Events();
  EXPECT_NE(events.find("TESTSVC started."), std::string::npos);
  EXPECT_NE(events.find("TESTSVC stopped."), std::string::npos);
  EXPECT_NE(events.find("TESTSVC failed to start."), std::string::npos);

  // A stop of a stopped service is refused and reports nothing.
  size_t before = Events().size();
  EXPECT_EQ(ZUDOVI_StopServiceByName("TESTSVC"), 0u);
  EXPECT_EQ(Events().size(), before);
}

TEST_F(ServicesTest, ProfileIsAppendedAndUnknownNamesAreReported) {
  Register("SLNSPOOLSVC_A", kLongRunning);
  WriteRegistry("", services_);
  Init("A");
  ASSERT_EQ(ZUDOVI_StartServiceByName("SLNSPOOLSVC"), 1u);
  EXPECT_EQ(ZUDOVI_ServiceIsAlive("SLNSPOOLSVC"), 1u);
  EXPECT_EQ(ZUDOVI_StopServiceByName("SLNSPOOLSVC"), 1u);
  EXPECT_EQ(ZUDOVI_ServiceIsAlive("NOSUCH"), 0u);
  EXPECT_EQ(ZUDOVI_StartServiceByName("../../evil"), 0u);
  std::string events = Events();
  EXPECT_NE(events.find("Couldn't access NOSUCH_A."), std::string::npos) << events;
  EXPECT_NE(events.find("The specified service does not exist as an installed service. (0x00000424)"),
            std::string::npos) << events;
}

// A manager whose service never leaves stop pending.
class StuckManager : public platform::ServiceManager {
 public:
  uint32_t Connect() override { return 0; }
  uint32_t OpenService(const std::string&) override { return 0; }
  uint32_t Start(const std::string&) override { return 0; }
  uint32_t Stop(const std::string&) override { return 0; }
  uint32_t Query(const std::string&, ServiceState* s) override {
    ++queries;
    *s = ServiceState::kStopPending;
    return 0;
  }
  int queries = 0;
};

TEST_F(ServicesTest, StopStillPendingAfterTheWaitsFails) {
  WriteRegistry("");
  Init();
  StuckManager stuck;
  platform::ServiceManager::SetDefaultForTesting(&stuck);
  ScopedNoSleep env;
  EXPECT_EQ(ZUDOVI_StopServiceByName("SLOW"), 0u);
  platform::ServiceManager::SetDefaultForTesting(nullptr);
  EXPECT_EQ(stuck.queries, 21);
  EXPECT_EQ(env->slept_ms, 21000u);  // about 21 seconds in real time
  EXPECT_NE(Events().find("SLOW failed to stop."), std::string::npos);
}

}  // namespace
}  // namespace stz::testing
