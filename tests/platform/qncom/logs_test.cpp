/*
 * Tests the mail logs and the trace. SLN_CreateLog names a log under logs/, and SLN_LogEvent2
 * appends a line of time, hex status and printf-style text to it. SLN_ConvertUnixTime turns Unix
 * seconds into FILETIME units. dlog and dlvl write a trace that stays off until dlog_on_off(1),
 * with dlvl lines filtered by set_dlvl.
 */
#include <regex>

#include "platform/qncom/dlog.h"
#include "tests/platform/qncom/qncom_fixture.h"

namespace {

class LogsTest : public QncomTest {};

TEST_F(LogsTest, MailLogLineIsTimeStatusAndText) {
  SlnLog* log = SLN_CreateLog("slnsent");
  ASSERT_NE(log, nullptr);
  SLN_CloseLog(log);
  uint32_t status = 0xE0020004;
  // The status goes in hex right after the time, and line breaks inside an argument become spaces.
  EXPECT_EQ(SLN_LogEvent2("slnsent", "slnsent", 6, status, "%s,%lX", "subject\r\nsplit", status), 0u);
  EXPECT_EQ(SLN_LogEvent2("slnsent", "slnsent", 6, 0, "%s,%s,%s,%s,%s,%lX", "a", "b", "c", "d", "e", 0u), 0u);
  auto lines = Lines("logs/slnsent.log");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,E0020004,subject  split,E0020004)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(.{19},0,a,b,c,d,e,0)"))) << lines[1];
}

TEST_F(LogsTest, CreateLogFailsWhenLogsCannotBeWritten) {
  // A file named logs stands where the folder should be, so creating the log fails and so does
  // writing to it.
  WriteFile("logs", "a file where the folder should be");
  EXPECT_EQ(SLN_CreateLog("slnrecv"), nullptr);
  EXPECT_NE(SLN_LogEvent2("slnrecv", "slnrecv", 6, 0, "%s", "x"), 0u);
  std::filesystem::remove(Path("logs"));
  // Names that climb out of logs/, hold a separator or a dot, or are empty are refused.
  for (const char* bad : {"../slnsent", "a/b", "", "x.y"}) EXPECT_EQ(SLN_CreateLog(bad), nullptr) << bad;
  EXPECT_EQ(SLN_CreateLog(nullptr), nullptr);
}

TEST_F(LogsTest, ConvertUnixTimeGivesFiletime) {
  uint64_t ft = 0;
  SLN_ConvertUnixTime(0, &ft);
  // Zero seconds gives the FILETIME of the Unix epoch, counted in 100-ns units. Each second adds
  // 10000000, so even the largest 32-bit time fits in 64 bits.
  EXPECT_EQ(ft, 116444736000000000ULL);
  SLN_ConvertUnixTime(0xFFFFFFFFu, &ft);
  EXPECT_EQ(ft, 116444736000000000ULL + 4294967295ULL * 10000000ULL);
  SLN_ConvertUnixTime(1, nullptr);  // no crash
}

TEST_F(LogsTest, TraceIsOffUntilSwitchedOnAndHonoursLevels) {
  dlog("off %d", 1);
  EXPECT_FALSE(std::filesystem::exists(Path("logs/dlog.txt")));

  dlog_on_off(1);
  dlog("Enter %s\n", "BuildMes");
  // The level starts at 0, so dlvl(1) is dropped until set_dlvl(1). After it, dlvl(2) is still
  // above the level and is dropped too.
  dlvl(1, "size %d", 10);  // level 0: not admitted
  set_dlvl(1);
  dlvl(1, "size %d", 20);
  dlvl(2, "size %d", 30);
  dlog_on_off(0);
  dlog("after off");

  auto lines = Lines("logs/dlog.txt");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[\d+\] Enter BuildMes)")))
      << lines[0];
  EXPECT_NE(lines[1].find("size 20"), std::string::npos);
}

TEST_F(LogsTest, TraceFileNameStaysUnderLogs) {
  struct Case {
    const char* name;
    const char* ext;
    const char* file;
  };
  const Case cases[] = {
      {"C:\\Temp\\gateway.txt", "spoolsvc", "gateway.spoolsvc"},
      {"", "exconn", "dlog.exconn"},
      {nullptr, "", "dlog.txt"},
      {"../../etc/passwd", "x", "passwd.x"},
      {"trace", "..", "trace"},
  };
  dlog_on_off(1);
  for (const Case& c : cases) {
    set_dlog_name_ext(c.name, c.ext, "dlog.txt");
    dlog("line");
    EXPECT_TRUE(std::filesystem::exists(Path(std::string("logs/") + c.file))) << c.file;
  }
}

}  // namespace
