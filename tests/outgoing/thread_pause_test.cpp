#include <future>
#include <set>
#include <vector>

#include "platform/os/thread.h"
#include "tests/outgoing/outgoing_fixture.h"

namespace stz::outgoing_test {
namespace {

// Many starts, each waited for: a thread that never runs its body hangs it.
TEST(StartDetachedThread, RunsTheBodyAndGivesDistinctNonzeroIds) {
  constexpr int kThreads = 1000;
  std::set<uint32_t> ids;
  // Kept to the end: a thread may still be inside set_value when get returns.
  std::vector<std::promise<int>> ran(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    uint32_t id = 0;
    std::promise<int>& done = ran[i];
    ASSERT_EQ(platform::StartDetachedThread([&done, i] { done.set_value(i); }, &id), 0u);
    EXPECT_EQ(done.get_future().get(), i);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, 0xFFFFFFFFu);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads));
}

class PauseTest : public OutgoingTest {};

TEST_F(PauseTest, OneSecondStepsLeftAtAStop) {
  EXPECT_TRUE(PauseSeconds(0));
  EXPECT_EQ(env_.sleeps, 0);
  EXPECT_TRUE(PauseSeconds(60));
  EXPECT_EQ(env_.sleeps, 60);
  env_.sleeps = 0;
  env_.stop_at_sleep = 3;
  EXPECT_FALSE(PauseSeconds(60));
  EXPECT_EQ(env_.sleeps, 3);
}

}  // namespace
}  // namespace stz::outgoing_test
