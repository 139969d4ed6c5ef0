// zudovi config show warns of a state folder or registry open to others.
#include <sys/stat.h>

#include "tests/tools/zudovi/tool_fixture.h"

namespace zudovi_tool_test {
namespace {

using ConfigShowTest = ToolTest;

// Group or other permission bits on the state folder or on registry.reg give a warning naming the
// path and its octal mode; the owner-only modes 0700 and 0600 give none.
TEST_F(ConfigShowTest, WarnsOfAStateFolderOrRegistryOpenToOthers) {
  const fs::path registry = home_ / "registry.reg";
  WriteFile(registry,
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\QUENTARA\\stelvin-gw-M]\r\n"
            "\"POP3password\"=\"s3cret\"\r\n");
  // ASSERT stops the test when a mode cannot be set, since every check after it depends on that
  // mode.
  ASSERT_EQ(chmod(home_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(registry.c_str(), 0644), 0);
  ToolRun r = Run({"config", "show"});
  EXPECT_TRUE(Contains(r.out, "warning: The state folder " + home_.string() +
                                  " is open to other users (mode 0755)")) << r.out;
  EXPECT_TRUE(Contains(r.out, "warning: The registry file " + registry.string() +
                                  " is open to other users (mode 0644)")) << r.out;

  ASSERT_EQ(chmod(home_.c_str(), 0700), 0);
  ASSERT_EQ(chmod(registry.c_str(), 0600), 0);
  r = Run({"config", "show"});
  EXPECT_FALSE(Contains(r.out, "warning:")) << r.out;
}

}  // namespace
}  // namespace zudovi_tool_test
