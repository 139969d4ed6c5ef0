/*
 * Tests the character-set code: UTF-8 parsed into code points and back, the exact exception text
 * each rejected input raises, whole-string conversions between windows-1251 and UTF-8, KOI8-R
 * recoding into a MimeString, and quote trimming. ErrorOf runs a captureless lambda and returns
 * the text of the runtime_error it throws, so each message is compared verbatim.
 */
#include "message/charset.h"

#include <gtest/gtest.h>

#include <string>

#include "message/text_fixups.h"

namespace stz::message {
namespace {

// Only std::runtime_error is caught; any other exception escapes and fails the test, and a call
// that throws nothing yields "no error".
std::string ErrorOf(void (*fn)()) {
  try {
    fn();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

TEST(CharsetTest, Utf8ErrorsCarryTheirTexts) {
  // The position is the byte offset where the bad sequence starts: a stray continuation byte at
  // index 2 gives 2, and a lead byte cut off at index 1 gives 1.
  EXPECT_EQ(ErrorOf([] { utf8("ab\x80", 3); }),
            "utf8::Parse error: invalid utf8 character encountered at position 2");
  EXPECT_EQ(ErrorOf([] { utf8("a\xD0", 2); }),
            "utf8::Parse error: invalid utf8 character encountered at position 1");
  // ToCodePoint quotes the rejected bytes themselves in parentheses.
  EXPECT_EQ(ErrorOf([] { utf8("\xC0\x80", 2); }), "u8char::ToCodePoint error: overlong encoding (\xC0\x80)");
  EXPECT_EQ(ErrorOf([] { utf8("\xED\xA0\x80", 3); }),
            "u8char::ToCodePoint error: surrogate cannot be a code point (\xED\xA0\x80)");
  EXPECT_EQ(ErrorOf([] { utf8("\xF4\x90\x80\x80", 4); }),
            "u8char::ToCodePoint error: a code point cannot exceed max value(0x10FFFF) (\xF4\x90\x80\x80)");
  // The value is printed in decimal: 0x110000 is 1114112.
  EXPECT_EQ(ErrorOf([] { std::string s; utf8::AddCodePoint(s, 0x110000); }),
            "utf8::AddCodePoint error: a code point value (1114112) exceeded max value(0x10FFFF)");
  EXPECT_EQ(ErrorOf([] { std::string s; utf8::AddCodePoint(s, 0xDC00); }),
            "utf8::AddCodePoint error: surrogate cannot be a code point");
  EXPECT_EQ(ErrorOf([] { unicode_to_cp1251(0x4E2D); }),
            "unicode_to_cp1251 error: cannot convert code point 20013 to cp1251 character");
  EXPECT_EQ(ErrorOf([] { std::string s; cp1251::AddCodePoint(s, 0x110000); }),
            "cp1251::AddCodePoint error: a code point value (1114112) exceeded max value(0x10FFFF)");
}

// One character each of one, two, three and four bytes, so every sequence length is decoded and
// re-encoded.
TEST(CharsetTest, Utf8RoundTripsEveryLength) {
  const std::string text = "a\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, Zhe, euro, emoji
  utf8 parsed(text.data(), text.size());
  EXPECT_EQ(parsed.code_points, (std::vector<uint32_t>{0x61, 0x416, 0x20AC, 0x1F600}));
  EXPECT_EQ(parsed.ToString(), text);
}

TEST(CharsetTest, WholeStringConversions) {
  // Cyrillic letters, Yo and the unassigned byte 0x98 travel both ways.
  EXPECT_EQ(Win1251ToUtf8("\xC0\xFF\xA8\xB8\x98"), "\xD0\x90\xD1\x8F\xD0\x81\xD1\x91\xC2\x98");
  EXPECT_EQ(Utf8ToWin1251("\xD0\x90\xD1\x8F\xD0\x81\xD1\x91\xC2\x98"), "\xC0\xFF\xA8\xB8\x98");
  // Each byte from 0xC0 to 0xFF must map to U+0410 plus its distance from 0xC0, e.g. 0xC0 to 0x410
  // and 0xFF to 0x44F.
  for (int b = 0xC0; b <= 0xFF; ++b) {
    const char in[2] = {static_cast<char>(b), 0};
    std::string expected;
    utf8::AddCodePoint(expected, 0x410 + (b - 0xC0));
    EXPECT_EQ(Win1251ToUtf8(in), expected) << b;
  }
  // Anything the conversion cannot take comes back as it was given.
  for (const char* bad : {"x\xC0\x80y", "\xED\xA0\x80", "\xE4\xB8\xAD", "\xD0"}) EXPECT_EQ(Utf8ToWin1251(bad), bad);
  // A null string converts to an empty one in either direction.
  EXPECT_EQ(Utf8ToWin1251(nullptr), "");
  EXPECT_EQ(Win1251ToUtf8(nullptr), "");
}

// Only the KOI8-R names recode, in any case or in the "cskoi8r" alias; any other charset leaves
// the destination as it was.
TEST(CharsetTest, CyrillicConvertsOnlyKoi8r) {
  using mime::MimeString;
  const MimeString koi("\xF0\xD2\xC9\xD7\xC5\xD4");
  for (const char* charset : {"KOI8-R", "koi8-r", "cskoi8r"}) {
    MimeString dest("old");
    Cyrillic(koi, dest, charset);
    EXPECT_EQ(dest, "\xCF\xF0\xE8\xE2\xE5\xF2") << charset;
  }
  MimeString dest("old");
  Cyrillic(koi, dest, "windows-1251");
  EXPECT_EQ(dest, "old");
  MimeString same = koi;  // source and destination may be one string
  // The same object is passed as both source and destination.
  Cyrillic(same, same, "koi8-r");
  EXPECT_EQ(same, "\xCF\xF0\xE8\xE2\xE5\xF2");
  EXPECT_EQ(koi, "\xF0\xD2\xC9\xD7\xC5\xD4");  // a shared buffer is not written through
}

// A leading quote is dropped and the text up to the next quote is kept; an unclosed quote keeps
// the rest; a source with no leading quote, empty included, leaves the destination unchanged.
TEST(CharsetTest, TrimStripsLeadingQuotes) {
  using mime::MimeString;
  const struct {
    const char* src;
    const char* expected;
  } cases[] = {{"\"John Smith\" rest", "John Smith"}, {"\"open", "open"}, {"\"\"", ""}, {"plain", "kept"}, {"", "kept"}};
  for (const auto& c : cases) {
    MimeString dest("kept");
    Trim(MimeString(c.src), dest);
    EXPECT_EQ(dest, c.expected) << c.src;
  }
}

}  // namespace
}  // namespace stz::message
