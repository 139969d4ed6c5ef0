/*
 * Checks MakeBoundary's layout: a fixed prefix, a two-digit serial, four base-36 digits of now
 * with the least significant first, and a 16-character tail drawn from a seeded generator. It also
 * checks that NextMimeSerial counts up and that NewBoundary differs between calls.
 */
#include "mime/boundary.h"

#include <gtest/gtest.h>

namespace stz::mime {
namespace {

TEST(BoundaryTest, Layout) {
  // now = 1 + 2*36 + 3*1296 + 4*46656 gives the digits 1, 2, 3, 4.
  const uint32_t now = 1 + 2 * 36 + 3 * 1296 + 4 * 46656;
  const MimeString b = MakeBoundary(7, now, 1);
  ASSERT_EQ(b.Length(), 45u);
  EXPECT_EQ(b.SubString(0, 29), "------------Boundary-07=_1234");
  for (size_t i = 29; i < 45; ++i) {
    const char c = b[i];
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) << b;
  }
  EXPECT_EQ(MakeBoundary(123, now, 1).SubString(21, 2), "23");  // tens and units only
  EXPECT_EQ(MakeBoundary(7, now, 1), b);                     // deterministic in its inputs
}

TEST(BoundaryTest, RandomTailFollowsTheGenerator) {
  // Seed 1 + 444444444; first draw of x * 16807 mod (2^31 - 1).
  const uint64_t r = (uint64_t{444444445} * 16807) % 2147483647;
  const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Each tail character is a draw shifted right by six more bits than the one before, taken modulo
  // 36.
  const std::string first = {digits[r % 36], digits[(r >> 6) % 36], digits[(r >> 12) % 36],
                             digits[(r >> 18) % 36]};
  EXPECT_EQ(MakeBoundary(0, 0, 1).SubString(29, 4), first);
}

TEST(BoundaryTest, SameSecondGivesDifferentBoundaries) {
  // The serial rises by one per call.
  const uint32_t a = NextMimeSerial();
  const uint32_t b = NextMimeSerial();
  EXPECT_EQ(b, a + 1);
  const MimeString x = NewBoundary(1);
  const MimeString y = NewBoundary(1);
  // Two consecutive calls differ after the prefix even when the clock has not moved.
  EXPECT_NE(x.SubString(29), y.SubString(29));
}

}  // namespace
}  // namespace stz::mime
