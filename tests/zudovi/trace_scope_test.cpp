/*
 * A single test turns the debug trace on and runs TraceScope on three paths: with a result
 * pointer, without one, and when an exception is thrown. It then compares dlog.txt's lines, with
 * their prefixes cut, to the expected enter and exit texts.
 */
#include "zudovi/trace_scope.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/qncom/dlog.h"
#include "tests/zudovi/frame_fixture.h"

namespace stz::testing {
namespace {

using TraceScopeTest = FrameTest;

// The debug trace's lines without their time and thread prefix.
std::vector<std::string> TraceTexts(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> texts;
  // Cuts everything up to and including the first "] ".
  for (std::string line; std::getline(in, line);) texts.push_back(line.substr(line.find("] ") + 2));
  return texts;
}

TEST_F(TraceScopeTest, ExitIsTracedOnEveryPathWithOrWithoutAResult) {
  dlog_on_off(1);
  {
    int32_t result = 0;
    TraceScope trace("WithResult", &result);
    // Set after construction and still shown in the exit line, so the scope reads the result only
    // when it ends.
    result = 0x57;
  }
  { TraceScope trace("WithoutResult"); }
  try {
    TraceScope trace("Thrown");
    // The exit is traced even while the exception unwinds the scope.
    throw 1;
  } catch (int) {
  }
  dlog_on_off(0);
  EXPECT_EQ(TraceTexts(home_ + "/logs/dlog.txt"),
            (std::vector<std::string>{"Enter WithResult", "Exit WithResult; ret value: 0x57", "Enter WithoutResult",
                                      "Exit WithoutResult", "Enter Thrown", "Exit Thrown"}));
}

}  // namespace
}  // namespace stz::testing
