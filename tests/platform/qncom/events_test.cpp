/*
 * Tests the event log, where each SLN_LogEvent becomes one line in logs/events.log, its text built
 * by FormatEventText from a message table. SLN_SetEventMode drives a per-thread unit of work. Mode
 * 3 starts one and buffers lines and their texts, SLN_FlushEvents writes the buffer, mode 1 drops
 * what was logged since the last flush, and mode 2 writes what is left. SLN_GetEventTexts hands
 * back the texts recorded for the calling thread. The last test runs a second process to show that
 * appends from two processes never share a line.
 */
#include <cstdlib>
#include <regex>
#include <thread>

#include "platform/qncom/message_table.h"
#include "testing/self_child.h"
#include "tests/platform/qncom/qncom_fixture.h"

namespace {

using stz::qncom::FormatEventText;

class EventsTest : public QncomTest {
 protected:
  std::vector<std::string> Texts() {
    uint32_t count = 0;
    SLN_EVENT_TEXT* entries = nullptr;
    EXPECT_EQ(SLN_GetEventTexts(2, 0, 0, &count, &entries), 0u);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count; ++i) out.push_back(entries[i].text);
    return out;
  }
  size_t LogLines() { return Lines("logs/events.log").size(); }
};

TEST_F(EventsTest, LineCarriesTimeProcessThreadCategoryIdAndText) {
  // For this id the insertions are an error code, an operation and a function. The expected text
  // shows code 2 printed as 0x2, followed by the system's text for that code.
  SLN_LogEvent(1, 0xE0020004, 2u, "CreateDirectory:in", "ZUDOVI_ConfigLoadParams");
  auto lines = Lines("logs/events.log");
  ASSERT_EQ(lines.size(), 1u);
  // Only the shape is matched, because the time, pid and tid vary; the category and the id follow
  // them, the id in eight hex digits.
  std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d pid \d+ tid \d+ cat 1 E0020004 (.*))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, shape)) << lines[0];
  EXPECT_EQ(m[1], "CreateDirectory:in failed in ZUDOVI_ConfigLoadParams with error 0x2. "
                  "The system cannot find the file specified.");
}

TEST_F(EventsTest, MessageTableFillsInsertions) {
  struct Case {
    uint32_t id;
    std::vector<SlnInsertion> ins;
    const char* expected;
  };
  const Case cases[] = {
      {0xE0020011, {"Header field (From:) is empty."}, "Header field (From:) is empty."},
      {0xE002000C, {"NotifyFlags"}, "The configuration value NotifyFlags could not be read."},
      {0xE0020015, {3u}, "The message lacks the required encryption or signature (protection bits 0x3)."},
      {0x60020012, {"Ivan", "ivan@x.ru", "Hi"}, "The message came from Ivan <ivan@x.ru>, subject \"Hi\"."},
      {0xE0020009, {}, "The gateway system could not be initialised."},
      {0xE0020077, {"a", 5u}, "Error event E0020077: a; 0x5"},
      {0x60020099, {}, "Event 60020099"},
      {5, {}, "System error 5 (0x00000005): Access is denied."},
      {0xE0020004, {0xE0020049u, "IsDuplicate"}, "IsDuplicate failed in (none) with error 0xE0020049."},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatEventText(c.id, c.ins), c.expected) << std::hex << c.id;
}

TEST_F(EventsTest, UnitOfWorkBuffersUntilFlushAndRecordsTexts) {
  ASSERT_EQ(QN_Initialize("stelvin-gw", 0x30001), 0u);
  // Outside a unit of work the line is appended at once.
  SLN_LogEvent(1, 0xE0020011, "before the unit");  // no unit yet: written at once
  EXPECT_EQ(LogLines(), 1u);

  SLN_SetEventMode(3);
  EXPECT_TRUE(Texts().empty()) << "mode 3 starts a fresh record";
  SLN_LogEvent(1, 0xE0020011, "first");
  EXPECT_EQ(LogLines(), 1u) << "buffered during the unit";
  SLN_FlushEvents(0, 1);
  EXPECT_EQ(LogLines(), 2u);

  SLN_LogEvent(1, 0xE0020011, "failed attempt");
  // Mode 1 drops what was logged since the last flush, so "failed attempt" reaches neither the
  // file nor the texts, while the flushed "first" stays in the texts.
  SLN_SetEventMode(1);  // retried: the attempt's events go
  SLN_LogEvent(1, 0xE0020011, "second");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[E0020011] first\r\n", "[E0020011] second\r\n"}));

  // Mode 2 writes the remaining buffer, making "second" the third line.
  SLN_SetEventMode(2);
  auto lines = Lines("logs/events.log");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[2].find("second"), std::string::npos);
  for (const auto& l : lines) EXPECT_EQ(l.find("failed attempt"), std::string::npos);
  QN_Uninitialize();
}

TEST_F(EventsTest, EventsOfAnEndingThreadAreNotLost) {
  // The thread logs inside a unit and neither flushes nor uninitialises; its line still arrives
  // once the thread has ended.
  RunOnEndingThread([] {
    QN_Initialize("stelvin-gw", 0x30001);
    SLN_SetEventMode(3);
    SLN_LogEvent(1, 0xE0020011, "never flushed by its thread");
  });
  auto lines = Lines("logs/events.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("never flushed by its thread"), std::string::npos);
}

TEST_F(EventsTest, TextsBelongToTheirThreadAndLineBreaksStayInOneLine) {
  QN_Initialize("stelvin-gw", 0x30001);
  SLN_SetEventMode(3);
  // CR and LF become spaces, so "mine\r\nsplit" is kept as "mine  split" and the log line stays
  // whole.
  SLN_LogEvent(1, 0xE0020011, "mine\r\nsplit");
  std::thread([] {
    QN_Initialize("stelvin-gw", 0x30001);
    SLN_SetEventMode(3);
    SLN_LogEvent(1, 0xE0020011, "theirs");
    QN_Uninitialize();
  }).join();
  // Only this thread's text is listed; the other thread's unit is recorded apart.
  EXPECT_EQ(Texts(), std::vector<std::string>{"[E0020011] mine  split\r\n"});
  QN_Uninitialize();
  // Uninitialising writes this thread's buffered line beside the one the other thread wrote.
  EXPECT_EQ(LogLines(), 2u);
  // Null outputs are refused with status 87.
  EXPECT_EQ(SLN_GetEventTexts(2, 0, 0, nullptr, nullptr), 87u);
}

constexpr int kEachProcess = 300;
constexpr const char* kAppenderVariable = "STZ_EVENTS_APPENDER";

void AppendEvents(const std::string& who) {
  for (int i = 0; i < kEachProcess; ++i) SLN_LogEvent(1, 0x60020010, who + " event " + std::to_string(i));
}

// The second process of TwoProcessesAppendWholeLines.
TEST(EventsChild, Append) {
  if (!std::getenv(kAppenderVariable)) GTEST_SKIP() << "run by EventsTest only";
  stz::testing::MarkRunning(kAppenderVariable);
  AppendEvents("child");
}

TEST_F(EventsTest, TwoProcessesAppendWholeLines) {
  // Beside the state folder, which the service is still to make.
  const std::string running = home_.substr(0, home_.rfind('/')) + "/child-runs";
  // The child's MarkRunning and the parent's WaitUntilRunning meet at this path, so both processes
  // append at the same time.
  stz::testing::SelfChild child("EventsChild.Append", kAppenderVariable, running);
  ASSERT_TRUE(stz::testing::WaitUntilRunning(running));
  AppendEvents("parent");
  ASSERT_TRUE(child.Wait().Exited(0));
  auto lines = Lines("logs/events.log");
  // Each process writes 300 lines, so 600 whole lines are expected; a torn or merged line would
  // fail the count or the pattern.
  ASSERT_EQ(lines.size(), 2u * kEachProcess);
  std::regex shape(R"(.{19} pid \d+ tid \d+ cat 1 60020010 (child|parent) event \d+)");
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, shape)) << l;
}

}  // namespace
