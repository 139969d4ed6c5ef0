#include <future>
#include <set>

#include "platform/os/thread.h"
#include "tests/outgoing/outgoing_fixture.h"

namespace stz::outgoing_test {
namespace {

TEST(StartDetachedThread, RunsTheBodyAndGivesDistinctNonzeroIds) {
  std::set<uint32_t> ids;
  for (int i = 0; i < 3; ++i) {
    std::promise<int> ran;
    uint32_t id = 0;
    ASSERT_EQ(platform::StartDetachedThread([&ran, i] { ran.set_value(i); }, &id), 0u);
    EXPECT_EQ(ran.get_future().get(), i);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, 0xFFFFFFFFu);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 3u);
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
