// Help is answered before any command runs; a command without what it
// needs prints its usage and exits 2.
#include "tests/tools/zudovi/tool_fixture.h"

namespace zudovi_tool_test {
namespace {

using HelpTest = ToolTest;

// Each case asks for help, alone or after a command and some of its arguments. Help must win even
// after a partial command such as "assemble --from ADDR", exit 0, put the usage on stdout and
// leave stderr empty.
TEST_F(HelpTest, HelpPrintsUsageOnStdoutAndDoesNothingElse) {
  // The usage text only has to be contained in the output. Plain --help and -h print the whole
  // listing, so the line of any one command is found in it.
  const struct {
    std::vector<std::string> args;
    const char* usage;
  } kCases[] = {
      {{"--help"}, "zudovi certs init-test DIR"},
      {{"-h"}, "zudovi smime analyse FILE"},
      {{"certs", "init-test", "--help"}, "usage: zudovi certs init-test DIR"},
      {{"smime", "analyse", "--help"}, "usage: zudovi smime analyse FILE"},
      {{"engine", "unpack", "--help"}, "usage: zudovi engine unpack IN"},
      {{"assemble", "--from", "a@b.test", "--help"}, "usage: zudovi assemble --from ADDR"},
      {{"store", "enqueue", "--help"}, "usage: zudovi store enqueue --from ADDR"},
      {{"version", "--help"}, "usage: zudovi version"},
      {{"certs", "--help"}, "zudovi certs list [STORE]"},
  };
  for (const auto& c : kCases) {
    // The failure label is the first one or two arguments, for example "certs init-test".
    const std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    const ToolRun r = Run(c.args);
    EXPECT_EQ(r.rc, 0) << what;
    EXPECT_TRUE(Contains(r.out, c.usage)) << what << ": " << r.out;
    EXPECT_EQ(r.err, "") << what;
  }
  // Nothing was made: no folder named "--help", no state, no store.
  EXPECT_TRUE(fs::is_empty(work_));
  // An empty home_ shows that help did not even create the tool's state folder.
  EXPECT_TRUE(fs::is_empty(home_));
}

// Each case exits 2 and prints its usage on stderr only. The cases are: no arguments, an unknown
// command or subcommand, a missing operand, an option left without its value at the end
// (--subject, --profile), extra operands, and a bad profile name, which prints the profile rule
// instead of the usage.
TEST_F(HelpTest, MissingOrUnknownArgumentsPrintTheUsageAndExit2) {
  const struct {
    std::vector<std::string> args;
    const char* usage;
  } kCases[] = {
      {{}, "usage: zudovi COMMAND"},
      {{"frobnicate"}, "usage: zudovi COMMAND"},
      {{"certs"}, "zudovi certs list"},
      {{"certs", "frobnicate"}, "zudovi certs list"},
      {{"certs", "init-test"}, "usage: zudovi certs init-test DIR"},
      {{"parse"}, "usage: zudovi parse FILE.eml"},
      {{"parse", "x.eml", "--extract"}, "usage: zudovi parse FILE.eml"},
      {{"smime", "analyse"}, "usage: zudovi smime analyse FILE"},
      {{"smime", "sign", "in.eml"}, "usage: zudovi smime sign"},
      {{"engine", "unpack"}, "usage: zudovi engine unpack IN"},
      {{"engine", "pack", "in.eml"}, "usage: zudovi engine pack"},
      {{"assemble", "--from", "a@b.test"}, "usage: zudovi assemble"},
      {{"assemble", "--from", "a@b.test", "--to", "c@d.test", "--subject"}, "usage: zudovi assemble"},
      {{"store", "show"}, "usage: zudovi store show"},
      {{"registry", "get", "HKLM\\x"}, "usage: zudovi registry get KEY NAME"},
      {{"version", "extra"}, "usage: zudovi version"},
      {{"run", "--profile", "../B"}, "a profile is 1 to 64 letters"},
      {{"status", "--profile"}, "usage: zudovi status [--profile P]"},
      {{"service", "start"}, "usage: zudovi service start"},
      {{"service", "stop", "SLNSPOOLSVC", "extra"}, "usage: zudovi service stop"},
      {{"service", "stop", "--profile", "../B", "SLNSPOOLSVC"}, "a profile is 1 to 64 letters"},
  };
  for (const auto& c : kCases) {
    std::string what;
    // The label is all arguments, each followed by a space; it stays empty for the case with no
    // arguments.
    for (const auto& a : c.args) what += a + " ";
    const ToolRun r = Run(c.args);
    EXPECT_EQ(r.rc, 2) << what;
    EXPECT_TRUE(Contains(r.err, c.usage)) << what << ": " << r.err;
    EXPECT_EQ(r.out, "") << what;
  }
  // work_ stays empty, so no command that was stopped by its usage created an output file.
  EXPECT_TRUE(fs::is_empty(work_));
}

}  // namespace
}  // namespace zudovi_tool_test
