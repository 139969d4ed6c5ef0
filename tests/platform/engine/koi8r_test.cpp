#include "platform/engine/koi8r.h"

#include <gtest/gtest.h>

namespace {

TEST(Koi8rTest, Koi8rToWindows) {
  // KOI8-R "Privet", the box-drawing character 0x80 (no windows-1251 form) and ASCII.
  const char koi[] = "\xF0\xD2\xC9\xD7\xC5\xD4\x80 ok";
  char out[sizeof koi];
  ASSERT_EQ(DOP_koi8r_to_windows(koi, out), 0u);
  EXPECT_STREQ(out, "\xCF\xF0\xE8\xE2\xE5\xF2? ok");
  EXPECT_EQ(DOP_koi8r_to_windows(nullptr, out), 0x80070057u);
}

}  // namespace
