// The system's service manager with a real service: registered, started,
// queried, stopped and removed by name.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/services/service_manager.h"
#include "testing/temp_home.h"
#include "testing/test_service.h"

namespace stz::platform {
namespace {

using Clock = std::chrono::steady_clock;

class SystemServiceTest : public ::testing::Test {
 protected:
  // The state once it has left the pending one given, within five seconds.
  ServiceState Settled(const std::string& name, ServiceState pending) {
    ServiceState state = pending;
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (scm_->Query(name, &state) == 0 && state == pending && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return state;
  }

  stz::testing::TempHome home_;
  ServiceManager* scm_ = ServiceManager::Default();
};

TEST_F(SystemServiceTest, StartQueryStopWithTheirRefusals) {
  stz::testing::ScopedTestService svc(stz::testing::UniqueServiceName("STZTEST"));
  ASSERT_EQ(svc.registered(), 0u);
  const std::string& name = svc.name();
  ASSERT_EQ(scm_->Connect(), 0u);
  EXPECT_EQ(scm_->OpenService(name), 0u);
  EXPECT_EQ(Settled(name, ServiceState::kStopPending), ServiceState::kStopped);
  EXPECT_EQ(scm_->Stop(name), kErrServiceNotActive);

  ASSERT_EQ(scm_->Start(name), 0u);
  EXPECT_EQ(Settled(name, ServiceState::kStartPending), ServiceState::kRunning);
  EXPECT_EQ(scm_->Start(name), kErrServiceAlreadyRunning);

  // The service ends at the request (the bound leaves room for a loaded machine).
  const auto asked = Clock::now();
  ASSERT_EQ(scm_->Stop(name), 0u);
  EXPECT_EQ(Settled(name, ServiceState::kStopPending), ServiceState::kStopped);
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(5));
  EXPECT_EQ(scm_->Stop(name), kErrServiceNotActive);
}

// A second registration of a name gives it the new command: here one that
// lingers after the stop, which the manager reports as stop pending.
TEST_F(SystemServiceTest, RegistrationIsReplacedAndRemoved) {
  const std::string name = stz::testing::UniqueServiceName("STZTEST");
  {
    stz::testing::ScopedTestService svc(name);
    ASSERT_EQ(svc.registered(), 0u);
    ASSERT_EQ(scm_->Register(name, stz::testing::TestServiceCommand(1500)), 0u);
    ASSERT_EQ(scm_->Start(name), 0u);
    ASSERT_EQ(Settled(name, ServiceState::kStartPending), ServiceState::kRunning);
    // The substitute counts a process as running from its start, before it
    // can take a stop request.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(scm_->Stop(name), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ServiceState state = ServiceState::kRunning;
    ASSERT_EQ(scm_->Query(name, &state), 0u);
    EXPECT_EQ(state, ServiceState::kStopPending);
    EXPECT_EQ(Settled(name, ServiceState::kStopPending), ServiceState::kStopped);
  }
  EXPECT_EQ(scm_->OpenService(name), kErrServiceDoesNotExist);
  EXPECT_EQ(scm_->Unregister(name), kErrServiceDoesNotExist);
  EXPECT_NE(scm_->Register("a\\b", stz::testing::TestServiceCommand()), 0u);
  EXPECT_NE(scm_->Register(name, ""), 0u);
  EXPECT_EQ(scm_->OpenService(name), kErrServiceDoesNotExist);
}

}  // namespace
}  // namespace stz::platform
