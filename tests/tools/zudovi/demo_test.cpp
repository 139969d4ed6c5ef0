// The demo runs through and every section shows what it promises.
#include "tests/tools/zudovi/tool_fixture.h"

namespace zudovi_tool_test {
namespace {

using DemoTest = ToolTest;

// The lines of text from the line starting with `from` up to the next step.
std::string Section(const std::string& out, const std::string& from) {
  const size_t start = out.find("\n== " + from);
  if (start == std::string::npos) return "";
  const size_t end = out.find("\n== ", start + 1);
  return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST_F(DemoTest, ShowsTheWholeMessageTheMeaningOfCodesAndTheEvents) {
  const char* source = std::getenv("STZ_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "STZ_SOURCE_DIR is not set";
  const ToolRun r = RunProgram("bash", {std::string(source) + "/demo/demo.sh"});
  ASSERT_EQ(r.rc, 0) << r.out << r.err;

  const std::string message = Section(r.out, "A message built");
  const size_t begin = message.find("---- "), end = message.find("---- end of ");
  ASSERT_NE(begin, std::string::npos) << message;
  ASSERT_NE(end, std::string::npos) << message;
  // Whole: from the first header to the closing delimiter of the multipart.
  const std::string shown = message.substr(begin, end - begin);
  EXPECT_TRUE(Contains(shown, "\nFrom: ")) << shown;
  EXPECT_TRUE(Contains(shown, "cXVhcnRlcmx5IGZpZ3VyZXMK")) << shown;  // the attachment's bytes
  EXPECT_TRUE(Contains(shown, "--\n")) << shown;

  const std::string smime = Section(r.out, "S/MIME: signed");
  EXPECT_TRUE(Contains(smime, "1 multipart/signed with a detached signature")) << smime;
  EXPECT_TRUE(Contains(smime, "2 enveloped (encrypted) data")) << smime;

  const std::string events = Section(r.out, "Events the run reported");
  EXPECT_TRUE(Contains(events, "E0020011 QSM_FindByEmail(stranger@elsewhere.test) error.")) << events;
}

}  // namespace
}  // namespace zudovi_tool_test
