/*
 * Checks ReadFlagsFromReg with only the output and input flag sets stored. Both are read and the
 * call returns non-zero. Reading stops at the missing NotifyFlags, which is logged, so the notify
 * and archive fields keep their preset 7 and 9.
 */
#include "pipeline/pmstruc.h"
#include "tests/zudovi/frame_fixture.h"

namespace stz::testing {
namespace {

using FlagsTest = FrameTest;

TEST_F(FlagsTest, FlagSetsStopAtTheFirstMissing) {
  WriteRegistry("\"OutputMessageFlags\"=dword:00000012\r\n\"InputMessageFlags\"=dword:00000105");
  Init();
  pmstruc pm{};
  pm.dwNotifyFlags = 7;
  pm.dwArchiveFlags = 9;
  EXPECT_NE(ReadFlagsFromReg(&pm), 0);
  EXPECT_EQ(pm.dwOutputMessageFlags, 0x12u);
  EXPECT_EQ(pm.dwInputMessageFlags, 0x105u);
  EXPECT_EQ(pm.dwNotifyFlags, 7u);
  EXPECT_EQ(pm.dwArchiveFlags, 9u);
  EXPECT_NE(Events().find("NotifyFlags"), std::string::npos);
}

}  // namespace
}  // namespace stz::testing
