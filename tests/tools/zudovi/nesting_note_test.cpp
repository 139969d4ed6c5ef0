// A message nested deeper than the library reads is cut there, and the tool
// says so beside its usual output.
#include "tests/tools/zudovi/tool_fixture.h"

namespace zudovi_tool_test {
namespace {

constexpr const char kNote[] = "embedded messages nested deeper than 32 levels were left out";

// A chain of `levels` messages, each carried by the one before.
std::string NestedChain(int levels) {
  std::string text = "From: leaf@x.test\r\nSubject: leaf\r\n\r\nleaf\r\n";
  for (int i = 0; i < levels; ++i) text = "From: n@x.test\r\nContent-Type: message/rfc822\r\n\r\n" + text;
  return text;
}

TEST_F(ToolTest, ParseAndPackNoteMessagesLeftOut) {
  const std::string deep = (work_ / "deep.eml").string(), within = (work_ / "within.eml").string();
  WriteFile(deep, NestedChain(40));
  WriteFile(within, NestedChain(32));

  ToolRun r = Run({"parse", deep});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, kNote)) << r.err;
  EXPECT_FALSE(Contains(r.out, "\"leaf@x.test\""));  // the innermost are the ones left out
  // The engine takes what lies deeper as a file of the message above: nothing is left out.
  r = Run({"engine", "pack", deep, (work_ / "deep.out").string()});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_FALSE(Contains(r.err, kNote)) << r.err;
  // And the event of the parse.
  const std::string events = ReadFile(home_ / "logs" / "events.log");
  size_t count = 0;
  for (size_t at = events.find("nested deeper than 32"); at != std::string::npos; at = events.find("nested deeper than 32", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << events;

  r = Run({"parse", within});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_FALSE(Contains(r.err, kNote)) << r.err;
  EXPECT_TRUE(Contains(r.out, "\"leaf@x.test\"")) << r.out;
}

}  // namespace
}  // namespace zudovi_tool_test
