/*
 * Tests of starting, querying and stopping services by name through the library. They use a real
 * test service registered for each test, the profile suffix added to service names, and a pretend
 * service manager that never leaves stop pending. Results are checked both in the returned values
 * and in the events.log text.
 */
#include "platform/services/service_manager.h"
#include "testing/pretend_services.h"
#include "testing/test_service.h"
#include "tests/zudovi/frame_fixture.h"

namespace stz::testing {
namespace {

using platform::ServiceState;

using ServicesTest = FrameTest;

TEST_F(ServicesTest, StartQueryStopARealService) {
  WriteRegistry("");
  ScopedTestService svc(UniqueServiceName("TESTSVC"));
  ASSERT_EQ(svc.registered(), 0u);
  const char* name = svc.name().c_str();
  Init();
  EXPECT_EQ(ZUDOVI_ServiceIsAlive(name), 0u);
  ASSERT_EQ(ZUDOVI_StartServiceByName(name), 1u);
  EXPECT_EQ(ZUDOVI_ServiceIsAlive(name), 1u);
  // This refused start is what writes the "failed to start." event checked at 319.
  EXPECT_EQ(ZUDOVI_StartServiceByName(name), 0u);  // runs already
  EXPECT_EQ(ZUDOVI_StopServiceByName(name), 1u);
  EXPECT_EQ(ZUDOVI_ServiceIsAlive(name), 0u);
  std::string events = Events();
  EXPECT_NE(events.find(svc.name() + " started."), std::string::npos);
  EXPECT_NE(events.find(svc.name() + " stopped."), std::string::npos);
  EXPECT_NE(events.find(svc.name() + " failed to start."), std::string::npos);

  // A stop of a stopped service is refused and reports nothing.
  size_t before = Events().size();
  EXPECT_EQ(ZUDOVI_StopServiceByName(name), 0u);
  EXPECT_EQ(Events().size(), before);
}

TEST_F(ServicesTest, ProfileIsAppendedAndUnknownNamesAreReported) {
  WriteRegistry("");
  const std::string base = UniqueServiceName("SLNSPOOLSVC");
  // Registered as base + "_A": with profile "A" the library adds "_A" to the bare base name it is
  // given.
  ScopedTestService svc(base + "_A");
  ASSERT_EQ(svc.registered(), 0u);
  Init("A");
  ASSERT_EQ(ZUDOVI_StartServiceByName(base.c_str()), 1u);
  EXPECT_EQ(ZUDOVI_ServiceIsAlive(base.c_str()), 1u);
  EXPECT_EQ(ZUDOVI_StopServiceByName(base.c_str()), 1u);
  // The unknown name is looked up with the suffix, hence "NOSUCH_A" and the 0x424 system text in
  // the events.
  EXPECT_EQ(ZUDOVI_ServiceIsAlive("NOSUCH"), 0u);
  EXPECT_EQ(ZUDOVI_StartServiceByName("../../evil"), 0u);
  std::string events = Events();
  EXPECT_NE(events.find("Couldn't access NOSUCH_A."), std::string::npos) << events;
  EXPECT_NE(events.find("The specified service does not exist as an installed service. (0x00000424)"),
            std::string::npos) << events;
}

// A manager whose service never leaves stop pending.
class StuckManager : public PretendServices {
 public:
  // Starting SLOW makes it a running service, so a stop request goes ahead; every Query after that
  // reports stop pending.
  StuckManager() : PretendServices({"SLOW"}) { Start("SLOW"); }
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
  ScopedNoSleep env;
  StuckManager stuck;
  EXPECT_EQ(ZUDOVI_StopServiceByName("SLOW"), 0u);
  // The stop queries 21 times and sleeps 21000 ms in all before it gives up, returns 0 and reports
  // the failure.
  EXPECT_EQ(stuck.queries, 21);
  EXPECT_EQ(env->slept_ms, 21000u);  // about 21 seconds in real time
  EXPECT_NE(Events().find("SLOW failed to stop."), std::string::npos);
}

}  // namespace
}  // namespace stz::testing
