/*
 * Checks the item stream layer on its own. It covers conversion between StreamItem and the
 * caller's MHD_ITEM record, and streams built with StreamHeader and AppendItem and read back by
 * ParseItemStream. Serialise makes a stream from a header plus one appended record per item. The
 * tests round-trip every kind, skip unknown kinds on reading, and expect truncated or malformed
 * streams to be refused.
 */
#include <gtest/gtest.h>

#include "platform/engine/item_stream.h"
#include "tests/platform/engine/expect_items.h"

namespace stz::engine {
namespace {

// Holds each item kind once, with a NUL inside the body text, a binary attachment, and an empty
// attachment in the attached message.
std::vector<StreamItem> EveryKind() {
  return {
      {MHD_BEGIN_MAIN_MESSAGE, "", "", "", 0},
      {MHD_FROM, "SMTP", "\xC8\xE2\xE0\xED", "from@stz.test", 0},
      {MHD_TO, "EX", "", "/o=Org/cn=x", 0},
      {MHD_CC, "NOTES", "cc", "CN=cc/O=Org", 0},
      {MHD_BCC, "SMTP", "", "bcc@stz.test", 0},
      {MHD_SUBJECT, "\xD2\xE5\xEC\xE0", "", "", 0},
      {MHD_DATE, "", "", "", 0x01DB4C0F12345678ull},
      {MHD_BODY, std::string("text\0with nul\r\n", 15), "", "", 0},
      {MHD_HTML, "<p>html</p>", "", "", 0},
      {MHD_ATTACHMENT, "a.bin", std::string("\x00\xFF\x01", 3), "", 0},
      {MHD_BEGIN_ATTACH_MESSAGE, "", "", "", 0},
      {MHD_ATTACHMENT, "", "", "", 0},
      {MHD_END_ATTACH_MESSAGE, "", "", "", 0},
      {MHD_END_MAIN_MESSAGE, "", "", "", 0},
  };
}

std::string Serialise(const std::vector<StreamItem>& items, uint32_t mode = kModeSign) {
  std::string s = StreamHeader(mode);
  for (const StreamItem& i : items) AppendItem(i, &s);
  return s;
}

TEST(ItemStreamTest, EveryKindSurvivesRecordsAndStream) {
  std::vector<StreamItem> items = EveryKind();
  // Through the caller's record form and back.
  std::vector<StreamItem> copied;
  for (const StreamItem& i : items) {
    MHD_ITEM record;
    RecordFromItem(i, &record);
    StreamItem back;
    ASSERT_TRUE(ItemFromRecord(record, &back)) << i.kind;
    copied.push_back(back);
    if (i.kind == MHD_ATTACHMENT) {
      EXPECT_EQ(record.dwAttOne, 1u);
      EXPECT_EQ(record.dwAttAll, 0xFFFFFFFFu);
    }
  }
  ExpectSameItems(items, copied);

  uint32_t mode = 0;
  std::vector<StreamItem> parsed;
  ASSERT_TRUE(ParseItemStream(Serialise(items, kModeSign | kModeReport), &mode, &parsed));
  EXPECT_EQ(mode, kModeSign | kModeReport);
  ExpectSameItems(items, parsed);
}

TEST(ItemStreamTest, SkipsReservedAndFutureKindsButRefusesToSendThem) {
  std::string s = StreamHeader(0);
  AppendItem({MHD_BODY, "a", "", "", 0}, &s);
  // Kind 12 and a future kind 40, each with a body the reader has to skip.
  for (uint32_t kind : {12u, 40u}) {
    // A hand-made record: a four-byte kind and a four-byte length of 3, each stored low byte
    // first, then the three bytes the reader must step over.
    const char rec[] = {static_cast<char>(kind), 0, 0, 0, 3, 0, 0, 0, 'x', 'y', 'z'};
    s.append(rec, sizeof rec);
  }
  AppendItem({MHD_SUBJECT, "s", "", "", 0}, &s);
  uint32_t mode;
  std::vector<StreamItem> parsed;
  ASSERT_TRUE(ParseItemStream(s, &mode, &parsed));
  // The two unknown records are dropped, leaving only the body and the subject.
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[1].kind, MHD_SUBJECT);

  MHD_ITEM r{};
  StreamItem out;
  r.kind = MHD_RESERVED_12;
  // A reserved kind, or a text length with no text, is refused when a record is converted for
  // sending.
  EXPECT_FALSE(ItemFromRecord(r, &out));
  r.kind = MHD_BODY;
  r.cbText = 10;  // a length without text
  EXPECT_FALSE(ItemFromRecord(r, &out));
}

TEST(ItemStreamTest, RefusesBrokenStreams) {
  std::string good = Serialise(EveryKind());
  uint32_t mode;
  std::vector<StreamItem> parsed;
  // Every cut inside a record is refused; cuts between records parse.
  size_t refused = 0;
  for (size_t n = 0; n < good.size(); ++n)
    refused += !ParseItemStream(std::string_view(good).substr(0, n), &mode, &parsed);
  // Only prefixes that end exactly on a record boundary parse. With 14 records, those are the bare
  // header and the header plus each of the first 13, so at least size minus 14 prefixes must be
  // refused.
  EXPECT_GT(refused, good.size() - EveryKind().size() - 1);

  std::string bad_version = good;
  bad_version[4] = 9;
  std::string bad_mode = good;
  bad_mode[8] = 0x10;
  std::string long_field = good;
  long_field[kStreamHeaderSize + 8 + 8] = 'x';  // the From record's first field length grows
  std::string deep = StreamHeader(0);
  // kMaxNesting + 1 opened attached messages, one level deeper than allowed.
  for (uint32_t i = 0; i <= kMaxNesting; ++i) AppendItem({MHD_BEGIN_ATTACH_MESSAGE, "", "", "", 0}, &deep);
  for (const std::string* s : {&bad_version, &bad_mode, &long_field, &deep})
    EXPECT_FALSE(ParseItemStream(*s, &mode, &parsed));
}

}  // namespace
}  // namespace stz::engine
