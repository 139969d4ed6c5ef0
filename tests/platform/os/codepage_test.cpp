/*
 * Checks conversion between UTF-8 and windows-1251, and from KOI8-R, including how bytes that
 * cannot be converted are handled. In the default mode, invalid UTF-8 becomes one '?' per byte,
 * and a valid character with no windows-1251 form becomes one '?' per character. kKeepInput gives
 * that input back instead.
 */
#include "platform/os/codepage.h"

#include <gtest/gtest.h>

namespace stz::platform {
namespace {

TEST(CodepageTest, BadBytesBecomeQuestionMarksOrGiveTheInputBack) {
  struct Case {
    const char* utf8;
    const char* marked;  // BadBytes::kQuestionMark
    const char* kept;    // BadBytes::kKeepInput
  };
  const Case cases[] = {
      {"\xD0\x9F\xD1\x80\xD0\xB8 ok", "\xCF\xF0\xE8 ok", "\xCF\xF0\xE8 ok"},
      {"a\xE4\xB8\xAD" "b", "a?b", "a\xE4\xB8\xAD" "b"},  // no windows-1251 form: one '?'
      {"a\xD0" "b", "a?b", "a\xD0" "b"},                   // cut sequence
      {"\xC0\x80", "??", "\xC0\x80"},                      // overlong
      {"\xED\xA0\x80", "???", "\xED\xA0\x80"},             // surrogate
      {"\xC2\x98", "?", "\x98"},                           // the unassigned byte round-trips when kept
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp1251(c.utf8), c.marked) << c.utf8;
    EXPECT_EQ(Utf8ToCp1251(c.utf8, BadBytes::kKeepInput), c.kept) << c.utf8;
  }
  // The exact form yields nothing when any character lacks a windows-1251 form.
  EXPECT_EQ(Utf8ToCp1251Exactly("a\xE4\xB8\xAD"), std::nullopt);
  EXPECT_EQ(Utf8ToCp1251Exactly("\xD0\x81\xC2\x98"), "\xA8\x98");
  EXPECT_FALSE(IsValidUtf8("\xC0\x80"));
  EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80"));

  EXPECT_EQ(Cp1251ToUtf8("\xC0\x98"), "\xD0\x90?");
  EXPECT_EQ(Cp1251ToUtf8("\xC0\x98", BadBytes::kKeepInput), "\xD0\x90\xC2\x98");
}

TEST(CodepageTest, Koi8rToWindows1251KeepsLengthAndMarksWhatItCannotHold) {
  // KOI8-R "Privet", a box-drawing character and an embedded NUL.
  EXPECT_EQ(Koi8rToCp1251(std::string("\xF0\xD2\xC9\xD7\xC5\xD4\x80\0x", 9)),
            std::string("\xCF\xF0\xE8\xE2\xE5\xF2?\0x", 9));
}

}  // namespace
}  // namespace stz::platform
