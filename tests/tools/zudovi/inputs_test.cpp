// What the tool takes as input: files that are files, dates that are
// dates, a queued message with a sender and a recipient.
#include "tests/tools/zudovi/tool_fixture.h"

namespace zudovi_tool_test {
namespace {

// Before each test, an existing folder and a small message are placed in work_.
class InputsTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    folder_ = (work_ / "folder").string();
    fs::create_directories(folder_);
    message_ = (work_ / "m.eml").string();
    // The message is minimal: three CRLF header lines, an empty line and a body, enough for any
    // command that reads a message.
    WriteFile(message_, "From: a@b.test\r\nTo: c@d.test\r\nSubject: s\r\n\r\nbody\r\n");
  }
  std::string folder_, message_;
};

TEST_F(InputsTest, AFolderWhereAFileIsExpectedIsAnError) {
  // Each case passes folder_ where a file path is expected. For engine pack it is the input before
  // the output path; everywhere else it is the last argument.
  const std::vector<std::string> kCases[] = {
      {"assemble", "--from", "a@b.test", "--to", "c@d.test", "--attach", folder_},
      {"assemble", "--from", "a@b.test", "--to", "c@d.test", "--body-file", folder_},
      {"assemble", "--from", "a@b.test", "--to", "c@d.test", "--embed", folder_},
      {"smime", "analyse", folder_},
      {"parse", folder_},
      {"engine", "pack", folder_, (work_ / "out.qnt").string()},
      {"engine", "unpack", folder_},
      {"store", "enqueue", "--from", "a@b.test", "--to", "c@d.test", "--attach", folder_},
  };
  for (const auto& args : kCases) {
    const ToolRun r = Run(args);
    // Exit 1 is a failure while running, apart from the usage error 2. The label is the command
    // and the argument before the last one.
    EXPECT_EQ(r.rc, 1) << args[0] << " " << args[args.size() - 2];
    EXPECT_TRUE(Contains(r.err, folder_ + " is a folder, not a file")) << r.err;
    EXPECT_EQ(r.out, "") << args[0];
  }
  // An empty list shows that the refused enqueue queued nothing, since every Run shares the same
  // home_.
  EXPECT_EQ(Run({"store", "list"}).out, "");  // nothing was queued
}

TEST_F(InputsTest, DateTakesOnlyASaneUnixTime) {
  // Each bad value must be a usage error: empty, letters, an exponent, a sign, a trailing space,
  // hex, one more than the largest good value below, and a number past 64 bits.
  for (const char* bad : {"", "abc", "1e9", "-5", "+5", "12 ", "0x10", "253402300800", "99999999999999999999"}) {
    const ToolRun r = Run({"assemble", "--from", "a@b.test", "--to", "c@d.test", "--date", bad});
    EXPECT_EQ(r.rc, 2) << "'" << bad << "'";
    EXPECT_EQ(r.out, "") << bad;
  }
  // The good values run from 0 up to the largest accepted time. Each must appear as a Date header
  // with a +0000 zone and a day of the month without a leading zero.
  const struct {
    const char* unix_time;
    const char* header;
  } kGood[] = {{"0", "Date: Thu, 1 Jan 1970 00:00:00 +0000"},
               {"1796292000", "Date: Thu, 3 Dec 2026 10:00:00 +0000"},
               {"253402300799", "Date: Fri, 31 Dec 9999 23:59:59 +0000"}};
  for (const auto& c : kGood) {
    const ToolRun r = Run({"assemble", "--from", "a@b.test", "--to", "c@d.test", "--date", c.unix_time});
    EXPECT_EQ(r.rc, 0) << c.unix_time << ": " << r.err;
    EXPECT_TRUE(Contains(r.out, c.header)) << c.unix_time << ":\n" << r.out;
  }
}

// Enqueue needs a non-empty sender and a non-empty recipient. Missing options, empty values, the
// value ":EX" and an option name where a value should be are all usage errors.
TEST_F(InputsTest, EnqueueNeedsASenderAndARecipient) {
  const std::vector<std::string> kCases[] = {
      {"store", "enqueue", "--to", "c@d.test"},
      {"store", "enqueue", "--from", "a@b.test"},
      {"store", "enqueue", "--from", "", "--to", "c@d.test"},
      {"store", "enqueue", "--from", "a@b.test", "--to", ""},
      {"store", "enqueue", "--from", "a@b.test", "--to", ":EX"},
      {"store", "enqueue", "--from", "a@b.test", "--to", "--sign"},
      {"store", "enqueue", "--from", "--to", "c@d.test"},
  };
  for (const auto& args : kCases) {
    const ToolRun r = Run(args);
    // The label is the first option and the argument after it.
    EXPECT_EQ(r.rc, 2) << args[2] << " " << args[3];
    EXPECT_TRUE(Contains(r.err, "usage: zudovi store enqueue")) << r.err;
  }
  EXPECT_EQ(Run({"store", "list"}).out, "");
  // After all the refusals, one valid enqueue proves the queue works and that list shows its
  // sender.
  const ToolRun ok = Run({"store", "enqueue", "--from", "a@b.test", "--to", "c@d.test", "--subject", "s"});
  EXPECT_EQ(ok.rc, 0) << ok.err;
  EXPECT_TRUE(Contains(Run({"store", "list"}).out, "a@b.test"));
}

}  // namespace
}  // namespace zudovi_tool_test
