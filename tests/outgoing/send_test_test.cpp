/*
 * Checks SendTest, which writes one connection-test message into Out, along with the TestInterval
 * arithmetic and the repeating thread started by ZUDOVI_StartSendTest. Single SendTest calls run
 * after ZUDOVI_SetStop, with no thread, and change the gateway parameters between cases through
 * ParamsForTesting. The thread test writes registry values and lets the fixture's counted sleeps
 * raise the stop at a chosen sleep. It then waits for the workers to end. TearDown also waits for
 * every worker before the base fixture cleans up, so no thread outlives its test.
 */
#include "outgoing/send_test.h"

#include "message/address_forms.h"
#include "tests/outgoing/outgoing_fixture.h"

namespace stz::outgoing_test {
namespace {

class SendTestTest : public OutgoingTest {
 protected:
  void TearDown() override {
    EXPECT_TRUE(Eventually(WorkersEnded));
    OutgoingTest::TearDown();
  }
  void RunUntilStop() {
    uint32_t thread = 0;
    // The start must succeed with a nonzero thread id; the helper then waits until the thread
    // stops at the fixture's stop_at_sleep.
    ASSERT_EQ(ZUDOVI_StartSendTest(&thread), 0);
    EXPECT_NE(thread, 0u);
    ASSERT_TRUE(Eventually(WorkersEnded));
  }
};

// The test goes to the gateway's own address for its connection type.
TEST_F(SendTestTest, RecipientByConnectionType) {
  char ex_native[message::kEncapsulatedSize] = {};
  char notes_native[message::kEncapsulatedSize] = {};
  char display[message::kDisplayNameSize] = {};
  // The expected EX and NOTES addresses come from the same converters the gateway's own forms do,
  // taken below up to a line break or the @.
  message::EX2SMTPAddr("/o=Org/cn=gw", ex_native, sizeof ex_native, display, sizeof display);
  message::LN2SMTPAddr("Gate Way/Org", notes_native, sizeof notes_native, display, sizeof display);
  struct Case {
    const char* type;
    uint32_t rfc822_count;
    std::string to;
  } cases[] = {
      {"SMTP", 0, "<gateway1@stz.test>"},
      {"EX", 1, "<gw-smtp@ex.test>"},
      // Encapsulated: up to the domain, which a line break may still precede.
      {"EX", 0, std::string(ex_native).substr(0, std::string(ex_native).find_first_of("\r\n@"))},
      {"NOTES", 0, std::string(notes_native).substr(0, std::string(notes_native).find_first_of("\r\n@"))},
  };
  Start();
  ZUDOVI_SetStop();  // no thread here: SendTest alone
  uint32_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.to);
    GwParams& p = ParamsForTesting();
    // The connection type is written into the parameters the next SendTest reads. For EX,
    // rfc822_count 1 sends to the listed SMTP address, and 0 sends to the encapsulated form of
    // ex_addr.
    std::snprintf(p.conn_info.type, sizeof p.conn_info.type, "%s", c.type);
    if (std::string(c.type) == "EX") {
      p.conn_info.server.ex_server.rfc822_count = c.rfc822_count;
      std::snprintf(p.conn_info.server.ex_server.rfc822addr[0].addr, 260, "gw-smtp@ex.test");
      std::snprintf(p.conn_info.server.ex_server.ex_addr, 260, "/o=Org/cn=gw");
    }
    if (std::string(c.type) == "NOTES") std::snprintf(p.conn_info.server.ln_server.ln_addr, 260, "Gate Way/Org");
    // Out is emptied per case so that only this case's file is left to inspect.
    for (const std::string& f : OutFiles()) std::filesystem::remove(OutDir() + f);
    ASSERT_EQ(outgoing::SendTest(), 0);
    // Each saved test raises the unanswered count by one, cumulatively across cases.
    EXPECT_EQ(UnansweredTests(), ++sent);
    ASSERT_EQ(OutFiles().size(), 1u);
    const std::string name = OutFiles()[0];
    EXPECT_EQ(name.rfind(std::string(c.type) + "-0-", 0), 0u) << name;
    // A leading CR LF lets the To header be found by its line break even when it is the file's
    // first line.
    const std::string text = "\r\n" + ReadAll(OutDir() + name);
    const size_t to = text.find("\r\nTo: ");
    ASSERT_NE(to, std::string::npos);
    // Only the To header, up to the Subject line, is searched, so the address cannot match
    // elsewhere in the message.
    EXPECT_NE(text.substr(to, text.find("\r\nSubject", to) - to).find(c.to), std::string::npos) << text;
    EXPECT_NE(text.find("Q29ubmVjdGlvbiB0ZXN0"), std::string::npos);  // "Connection test", base64
  }
  EXPECT_EQ(SentLog(), "");  // neither logged nor stored
}

TEST_F(SendTestTest, FailedSaveIsNotCounted) {
  Start();
  ZUDOVI_SetStop();
  // Pointing mail_out at a folder that does not exist makes the save fail, and a failed test
  // leaves the count at 0.
  std::snprintf(ParamsForTesting().mail_out, 260, "%s/missing/", home_.c_str());
  EXPECT_LT(outgoing::SendTest(), 0);
  EXPECT_EQ(UnansweredTests(), 0u);
}

TEST(TestInterval, LargerOfPeriodAndTwiceInTimeCheckAtLeastOneSecond) {
  EXPECT_EQ(outgoing::TestInterval(30, 60), 1800u);
  EXPECT_EQ(outgoing::TestInterval(0, 45), 90u);
  EXPECT_EQ(outgoing::TestInterval(1, 45), 90u);
  EXPECT_EQ(outgoing::TestInterval(0, 0), 1u);
  // The period is in minutes and InTimeCheck is doubled. 30 min is 1800 s, which beats 2*60 = 120.
  // 0 or 1 min (60 s) loses to 2*45 = 90. Zero and zero floor at 1 s. A period whose seconds
  // overflow saturates at 0xFFFFFFFF instead of wrapping.
  EXPECT_EQ(outgoing::TestInterval(0xFFFFFFFFu, 0), 0xFFFFFFFFu);
}

// The thread: tests while the bit is set, waking every 60 s while it is not.
TEST_F(SendTestTest, ThreadWritesTestsEveryIntervalUntilStop) {
  // Flag 0 means no tests, and 120 sleeps are two 60 s wakes. Interval 2*45 = 90 gives tests at
  // sleeps 0 and 90 before the stop at 91. Interval 1 gives tests at sleeps 0, 1 and 2 before the
  // stop at 3. The 1800 s default gives tests at 0 and 1800 before 1801.
  struct Case {
    const char* values;
    int stop_at_sleep;
    size_t tests;
  } cases[] = {
      {"\"OutputMessageFlags\"=dword:00000000", 120, 0},
      {"\"OutputMessageFlags\"=dword:00000400\r\n\"TestPeriod\"=dword:00000000\r\n\"InTimeCheck\"=dword:0000002D", 91,
       2},
      {"\"OutputMessageFlags\"=dword:00000400\r\n\"TestPeriod\"=dword:00000000\r\n\"InTimeCheck\"=dword:00000000", 3,
       3},
      {"\"OutputMessageFlags\"=dword:00000400", 1801, 2},  // the defaults: 30 minutes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    ZUDOVI_ClearStop();
    ClearUnansweredTests();
    // Stop, count, registry and Out are reset before each Start, and ZUDOVI_UnInitialize at the
    // end lets the next Start read the new registry values.
    WriteRegistry(c.values, false);
    Start();
    for (const std::string& f : OutFiles()) std::filesystem::remove(OutDir() + f);
    env_.sleeps = 0;
    env_.stop_at_sleep = c.stop_at_sleep;
    RunUntilStop();
    // The thread ends exactly at the chosen sleep, so the interval alone fixes how many tests were
    // written.
    EXPECT_EQ(env_.sleeps, c.stop_at_sleep);
    EXPECT_EQ(OutFiles().size(), c.tests);
    EXPECT_EQ(UnansweredTests(), c.tests);
    ZUDOVI_UnInitialize();
    initialised_ = false;
  }
}

}  // namespace
}  // namespace stz::outgoing_test
