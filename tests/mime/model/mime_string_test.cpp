/*
 * Checks MimeString, a byte string whose copies and substrings share one counted buffer until one
 * of them is written, which then gets a private copy. Tests cover share counts, the capacity rule,
 * allocation failures reported through MimeMemoryException, and borrowed buffers that are read but
 * never written. They also cover NUL termination through CStr, searches and comparisons, edits
 * whose source lies in the string itself, growth, and shared buffers released from several
 * threads.
 */
#include "mime/mime_string.h"

#include "mime/exceptions.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

// Lets the sanitizer's allocator report an impossible size as a failure
// instead of ending the test.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace stz::mime {
namespace {

// A copy and a substring each add a share to the same buffer, giving three holders.
TEST(MimeStringTest, CopiesAndSubstringsShareUntilChanged) {
  MimeString text("Subject: hello\r\n");
  MimeString copy = text;
  MimeString name = text.SubString(0, 7);
  EXPECT_EQ(text.ShareCount(), 3u);
  EXPECT_EQ(name, "Subject");
  EXPECT_EQ(name.Data(), text.Data());  // same bytes, nothing copied

  // Appending to the substring gives it its own buffer, so the shared count drops to two.
  name.Append("-Line");
  EXPECT_EQ(name, "Subject-Line");
  EXPECT_EQ(text, "Subject: hello\r\n");  // copy-on-write left the source alone
  EXPECT_EQ(copy, text);
  EXPECT_EQ(text.ShareCount(), 2u);

  copy.Replace(0, 7, "Topic", 5);
  EXPECT_EQ(copy, "Topic: hello\r\n");
  EXPECT_EQ(text, "Subject: hello\r\n");
}

// An empty substring takes no share of the source buffer. A start past the end gives an empty
// string rather than an error.
TEST(MimeStringTest, EmptySubstringAndDefaultGetOwnBuffers) {
  MimeString text("abc");
  MimeString empty = text.SubString(1, 0);
  EXPECT_EQ(empty.ShareCount(), 1u);
  EXPECT_EQ(text.ShareCount(), 1u);
  EXPECT_EQ(MimeString().Capacity(), 16u);
  EXPECT_TRUE(text.SubString(7).IsEmpty());
}

// For content up to 0x3FFFFFF the capacity is the smallest power of two not below content + 1,
// with a minimum of 16. At 0x4000000 it becomes content + 1 for the NUL + 0x400000 spare.
TEST(MimeStringTest, CapacityRule) {
  const struct {
    uint64_t content;
    uint64_t capacity;
  } cases[] = {
      {0, 16},        {15, 16},       {16, 32},      {1000, 1024},
      {1023, 1024},   {1024, 2048},   {0x3FFFFFF, 0x4000000},
      {0x4000000, 0x4000000 + 1 + 0x400000},
  };
  for (const auto& c : cases) EXPECT_EQ(MimeString::CapacityFor(c.content), c.capacity) << c.content;
}

// Reserving 2^46 bytes fails. The exception carries the bytes needed, content plus NUL, and the
// capacity asked under the rule above. The asan option above lets this allocation fail without
// aborting the run.
TEST(MimeStringTest, FailedAllocationReportsItsSizes) {
  MimeString s("keep");
  const uint64_t huge = uint64_t{1} << 46;
  try {
    s.Reserve(huge);
    ADD_FAILURE() << "64 TiB were granted";
  } catch (const MimeMemoryException& e) {
    EXPECT_STREQ(e.what(), "Memory allocation error");
    EXPECT_EQ(e.Needed(), huge + 1);
    EXPECT_EQ(e.Asked(), huge + 1 + 0x400000);
  }
  EXPECT_EQ(s, "keep");  // the string is left as it was
  // The largest size_t is refused with a MimeException.
  EXPECT_THROW(s.Reserve(static_cast<size_t>(-1)), MimeException);
  // The first Append of three bytes takes effect before the second throws, so the string keeps
  // them.
  EXPECT_THROW(s.Append(3, 'x').Append(static_cast<size_t>(-2), 'x'), MimeMemoryException);
  EXPECT_EQ(s, "keepxxx");
}

// Borrow wraps caller memory without copying, and substrings point into it. Anything that needs a
// write, including the NUL that CStr adds, first moves the bytes into a private buffer.
TEST(MimeStringTest, BorrowedBufferIsNeverWrittenNorCopiedUntilChanged) {
  char buffer[] = {'a', 'b', 'c', 'd'};  // no NUL after the content
  {
    MimeString borrowed = MimeString::Borrow(buffer, sizeof buffer);
    EXPECT_TRUE(borrowed.IsBorrowed());
    EXPECT_EQ(borrowed.Data(), buffer);
    MimeString piece = borrowed.SubString(1, 2);
    EXPECT_EQ(piece.Data(), buffer + 1);
    EXPECT_STREQ(piece.CStr(), "bc");  // needs a NUL: moves to a private copy
    EXPECT_NE(piece.Data(), buffer + 1);
    borrowed.Append("!");
    EXPECT_EQ(borrowed, "abcd!");
  }
  // Once the strings are gone, the caller's bytes are as they were.
  EXPECT_EQ(std::string(buffer, 4), "abcd");
}

// key shares text's buffer, so CStr must not place its NUL at offset 3 of the shared bytes; the
// longer string still reads in full.
TEST(MimeStringTest, CStrOfASharedPrefixDoesNotCutTheLongerString) {
  MimeString text("key=value");
  MimeString key = text.SubString(0, 3);
  EXPECT_STREQ(key.CStr(), "key");
  EXPECT_EQ(text, "key=value");
  EXPECT_STREQ(text.CStr(), "key=value");
}

// Embedded NULs count in Length and in searches, and operator[] past the end returns NUL. RFind's
// second argument is the last index it looks at, so RFind(':', 4) finds 1 and RFind('a', 0) finds
// 0.
TEST(MimeStringTest, CharacterAccessAndSearches) {
  MimeString s(std::string("a:b\0c:d", 7));
  EXPECT_EQ(s.Length(), 7u);
  EXPECT_EQ(s[3], '\0');
  EXPECT_EQ(s[100], '\0');
  EXPECT_EQ(s.Find(':'), 1u);
  EXPECT_EQ(s.Find(':', 2), 5u);
  EXPECT_EQ(s.Find('x'), MimeString::npos);
  EXPECT_EQ(s.RFind(':'), 5u);
  EXPECT_EQ(s.RFind(':', 4), 1u);
  EXPECT_EQ(s.RFind('a', 0), 0u);
  EXPECT_EQ(MimeString().RFind('a'), MimeString::npos);
  EXPECT_EQ(s.FindFirstOf("cd"), 4u);
  EXPECT_EQ(s.FindFirstNotOf("ab:"), 3u);
  EXPECT_EQ(s.FindFirstNotOf(std::string_view("ab:\0cd", 6)), MimeString::npos);
  EXPECT_EQ(MimeString::npos, static_cast<size_t>(-1));
}

// Compare orders bytes as signed char and then by length; CompareNoCase and EqualsNoCase ignore
// case.
TEST(MimeStringTest, ComparisonIsSignedBytesThenLength) {
  EXPECT_LT(MimeString("\xE0"), MimeString("a"));  // 0xE0 is negative as a signed char
  EXPECT_LT(MimeString("ab"), MimeString("abc"));
  EXPECT_EQ(MimeString("abc").Compare(MimeString("abc")), 0);
  EXPECT_NE(MimeString("Content-Type").Compare(MimeString("content-type")), 0);
  EXPECT_EQ(MimeString("Content-Type").CompareNoCase(MimeString("content-TYPE")), 0);
  EXPECT_TRUE(MimeString("MIME-Version").EqualsNoCase("mime-version"));
  // Only ASCII letters are folded.
  EXPECT_NE(MimeString("\xC0").CompareNoCase(MimeString("\xE0")), 0);
}

// Replace and Append accept sources inside the string itself and read them before overwriting. For
// example, Replace(1, 2, s.Data(), 4) on "x---x------" inserts "x---" from the old bytes, giving
// "xx----x------".
TEST(MimeStringTest, EditsInPlaceAndFromItself) {
  MimeString s("0123456789");
  s.Replace(2, 3, "ab", 2);
  EXPECT_EQ(s, "01ab56789");
  s.Replace(0, MimeString::npos, "x", 1);
  EXPECT_EQ(s, "x");
  s.Append(3, '-');
  EXPECT_EQ(s, "x---");
  s.Append(s);
  EXPECT_EQ(s, "x---x---");
  s.Append(s.Data() + 1, 3);
  EXPECT_EQ(s, "x---x------");
  s.Replace(1, 2, s.Data(), 4);
  EXPECT_EQ(s, "xx----x------");
  s.Clear();
  EXPECT_TRUE(s.IsEmpty());

  // 10000 bytes need 10001 with the NUL, so the capacity is the next power of two, 16384.
  MimeString big;
  for (int i = 0; i < 1000; ++i) big.Append("0123456789");
  EXPECT_EQ(big.Length(), 10000u);
  EXPECT_EQ(big.Capacity(), 16384u);

  // Streaming writes every byte, embedded NULs included.
  std::ostringstream out;
  out << MimeString(std::string("a\0b", 3));
  EXPECT_EQ(out.str(), std::string("a\0b", 3));
}

// Growth for a writer keeps the old bytes, leaves the sharers and a
// borrowed buffer alone, and still ends the bytes with a NUL.
TEST(MimeStringTest, ResizeForOverwriteGrowsWithoutTouchingSharers) {
  const char source[] = "abcdef";
  MimeString borrowed = MimeString::Borrow(source, 3);
  MimeString copy = borrowed;
  borrowed.ResizeForOverwrite(5);
  char* p = borrowed.MutableData();
  p[3] = 'X';
  p[4] = 'Y';
  EXPECT_EQ(borrowed, "abcXY");
  EXPECT_EQ(borrowed.CStr()[5], '\0');
  EXPECT_EQ(copy, "abc");
  EXPECT_STREQ(source, "abcdef");

  MimeString own("0123456789");
  const char* before = own.Data();
  // Resize to 4 keeps the allocation and the bytes after the new length, which the next call
  // exposes again.
  own.Resize(4);
  own.ResizeForOverwrite(10);  // back within its own buffer: no move, no fill
  EXPECT_EQ(own.Data(), before);
  EXPECT_EQ(own, "0123456789");
  own.ResizeForOverwrite(2);
  EXPECT_EQ(own, "01");
  own.ResizeForOverwrite(0);
  EXPECT_TRUE(own.IsEmpty());
}

TEST(MimeStringTest, GrowsFromSmallToLargeBuffersKeepingItsBytes) {
  // Short buffers live inside their string's own allocation, larger ones
  // apart; growth across that line, sole or shared, keeps every byte.
  MimeString grown("a");
  std::string expected = "a";
  MimeString shared_at_40;
  for (int i = 0; expected.size() < 2000; ++i) {
    const std::string piece(static_cast<size_t>(i % 7 + 1), static_cast<char>('b' + i % 20));
    grown.Append(piece.data(), piece.size());
    expected += piece;
    // shared_at_40 takes a share once the text reaches 40 bytes, so later appends must copy before
    // writing and leave its prefix intact.
    if (shared_at_40.IsEmpty() && expected.size() >= 40) shared_at_40 = grown;
    ASSERT_EQ(grown, expected);
  }
  EXPECT_EQ(shared_at_40, expected.substr(0, shared_at_40.Length()));
  EXPECT_GE(grown.Capacity(), 2001u);
  // Swap exchanges a short and a long string, one on each side of the small/large buffer line.
  MimeString a("left"), b(std::string(300, 'r'));
  a.Swap(b);
  EXPECT_EQ(a, std::string(300, 'r'));
  EXPECT_EQ(b, "left");
}

// Four threads take and drop shares of one buffer at the same time. After they are joined the
// count is back to 1, so each added share was released.
TEST(MimeStringTest, SharedBuffersReleaseSafelyAcrossThreads) {
  MimeString source(std::string(1000, 'x'));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&source] {
      for (int i = 0; i < 20000; ++i) {
        MimeString piece = source.SubString(i % 100, 10);
        MimeString copy = piece;
        ASSERT_EQ(copy.Length(), 10u);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(source.ShareCount(), 1u);
}

}  // namespace
}  // namespace stz::mime
