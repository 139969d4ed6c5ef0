// The service manager over an in-memory state folder and pretend processes:
// start, query and stop by name, with the Windows codes callers test for.
#include "platform/services/service_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/qncom/qncom.h"
#include "testing/mem_env.h"
#include "testing/temp_dir.h"

namespace stz::platform {
namespace {

constexpr const char* kHome = "/stz-home";

// Processes that only pretend: a spawn is recorded, a termination ends the
// process unless it is told to linger.
class PretendProcesses : public stz::testing::MemEnv {
 public:
  // When spawn_error is set it is returned as it is and no command is recorded. Otherwise the
  // command is recorded, the next pid (starting at 4000) is handed out and marked alive.
  uint32_t SpawnDetached(const std::string& command, int64_t* pid) override {
    if (spawn_error) return spawn_error;
    commands.push_back(command);
    *pid = next_pid++;
    alive.insert(*pid);
    return 0;
  }
  bool ProcessAlive(int64_t pid) override { return alive.count(pid) != 0; }
  // Every request is recorded. With linger set the pid stays alive, which is what makes the
  // manager report stop pending.
  uint32_t TerminateProcess(int64_t pid) override {
    terminated.push_back(pid);
    if (!linger) alive.erase(pid);
    return 0;
  }

  std::vector<std::string> commands;
  std::vector<int64_t> terminated;
  std::set<int64_t> alive;
  int64_t next_pid = 4000;
  bool linger = false;
  uint32_t spawn_error = 0;
};

class ServiceManagerTest : public ::testing::Test {
 protected:
  // Saves STZUDOVI_HOME for TearDown, points it at kHome and installs the pretend environment.
  // ResetForTesting comes after both, so no state cached by an earlier test survives, and then
  // SPOOL is registered.
  void SetUp() override {
    const char* home = getenv("STZUDOVI_HOME");
    saved_home_ = home ? home : "";
    stz::testing::SetEnvVar("STZUDOVI_HOME", kHome);
    Env::SetDefaultForTesting(&env_);
    stz::qncom::ResetForTesting();
    Register("SPOOL", "/usr/bin/spool --foreground");
  }
  void TearDown() override {
    stz::qncom::ResetForTesting();
    Env::SetDefaultForTesting(nullptr);
    if (saved_home_.empty())
      stz::testing::UnsetEnvVar("STZUDOVI_HOME");
    else
      stz::testing::SetEnvVar("STZUDOVI_HOME", saved_home_);
  }

  // Registers a service by writing its ImagePath under the machine hive's Services key. An empty
  // image is written as well, which the unknown-names test relies on.
  void Register(const std::string& name, const std::string& image) {
    std::string key = "SYSTEM\\CurrentControlSet\\Services\\" + name;
    ASSERT_EQ(SLN_ConfSetString(key.c_str(), "ImagePath", image.c_str(), kHiveMachine), 0u);
  }

  ServiceState State(const std::string& name) {
    // Starts at kStartPending, a value no query in these tests should leave, so an untouched state
    // does not pass as an expected one.
    ServiceState state = ServiceState::kStartPending;
    EXPECT_EQ(scm_->Query(name, &state), 0u);
    return state;
  }

  PretendProcesses env_;
  ServiceManager* scm_ = ServiceManager::Default();
  std::string saved_home_;
};

// Start runs the ImagePath command once and writes services/SPOOL.pid in the state folder. That
// pid, 4000, is what Stop terminates below.
TEST_F(ServiceManagerTest, StartQueryStopWithTheirRefusals) {
  EXPECT_EQ(scm_->Connect(), 0u);
  EXPECT_EQ(scm_->OpenService("SPOOL"), 0u);
  EXPECT_EQ(State("SPOOL"), ServiceState::kStopped);
  EXPECT_EQ(scm_->Stop("SPOOL"), kErrServiceNotActive);

  ASSERT_EQ(scm_->Start("SPOOL"), 0u);
  EXPECT_EQ(env_.commands, std::vector<std::string>{"/usr/bin/spool --foreground"});
  EXPECT_TRUE(env_.FileExists(qncom::HomeFile("services/SPOOL.pid")));
  EXPECT_EQ(State("SPOOL"), ServiceState::kRunning);
  EXPECT_EQ(scm_->Start("SPOOL"), kErrServiceAlreadyRunning);
  EXPECT_EQ(env_.commands.size(), 1u) << "a running service is not started twice";

  ASSERT_EQ(scm_->Stop("SPOOL"), 0u);
  EXPECT_EQ(env_.terminated, std::vector<int64_t>{4000});
  EXPECT_EQ(State("SPOOL"), ServiceState::kStopped);
  EXPECT_EQ(scm_->Stop("SPOOL"), kErrServiceNotActive);
}

// With linger, the stopped pid stays alive, so Query says kStopPending. Clearing alive ends it,
// and Query then says kStopped. The new start gets pid 4001 and reads as running.
TEST_F(ServiceManagerTest, AProcessThatLingersIsStopPendingUntilItEnds) {
  env_.linger = true;
  ASSERT_EQ(scm_->Start("SPOOL"), 0u);
  ASSERT_EQ(scm_->Stop("SPOOL"), 0u);
  EXPECT_EQ(State("SPOOL"), ServiceState::kStopPending);
  env_.alive.clear();
  EXPECT_EQ(State("SPOOL"), ServiceState::kStopped);
  ASSERT_EQ(scm_->Start("SPOOL"), 0u);
  EXPECT_EQ(State("SPOOL"), ServiceState::kRunning) << "a new start forgets the old stop";
}

// Each of these names is unregistered, registered with an empty ImagePath, empty, holds a
// separator, starts with a dot, or is 257 characters long. Each of the four calls gives
// kErrServiceDoesNotExist for them, and nothing is spawned.
TEST_F(ServiceManagerTest, UnknownOrUnsafeNamesDoNotExist) {
  Register("EMPTY", "");
  for (const std::string& name :
       {std::string("NOSUCH"), std::string("EMPTY"), std::string(""), std::string("../SPOOL"),
        std::string("a/b"), std::string("a\\b"), std::string(".SPOOL"), std::string(257, 'S')}) {
    ServiceState state;
    EXPECT_EQ(scm_->OpenService(name), kErrServiceDoesNotExist) << name;
    EXPECT_EQ(scm_->Start(name), kErrServiceDoesNotExist) << name;
    EXPECT_EQ(scm_->Stop(name), kErrServiceDoesNotExist) << name;
    EXPECT_EQ(scm_->Query(name, &state), kErrServiceDoesNotExist) << name;
  }
  EXPECT_TRUE(env_.commands.empty());
}

// A spawn failure is returned as it is, leaves no pid file, and the service still reads as
// stopped.
TEST_F(ServiceManagerTest, FailuresOfTheSystemPassThrough) {
  env_.spawn_error = kErrNotFound;
  EXPECT_EQ(scm_->Start("SPOOL"), kErrNotFound);
  EXPECT_FALSE(env_.FileExists(qncom::HomeFile("services/SPOOL.pid")));
  EXPECT_EQ(State("SPOOL"), ServiceState::kStopped);

  // No state folder can be made where a file stands.
  std::unique_ptr<File> f;
  FileOptions opt;
  opt.open = FileOpen::kCreateNew;
  // kCreateNew makes /blocker a file in the pretend environment, so Connect cannot make
  // /blocker/home and must fail.
  ASSERT_EQ(env_.OpenFile("/blocker", opt, &f), 0u);
  stz::testing::SetEnvVar("STZUDOVI_HOME", "/blocker/home");
  EXPECT_NE(scm_->Connect(), 0u);
}

}  // namespace
}  // namespace stz::platform
