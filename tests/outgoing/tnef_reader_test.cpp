/*
 * Tests ReadTnef on the sample files listed in expected.tsv, on cuts and single-byte flips of
 * those samples, and on small streams built with tnef_builder.h. Walk parses the framing on its
 * own to find attribute edges and where each attachment ends. That tells the cut and damage tests
 * how many attachments must come out unchanged, and Positions picks the bytes to cut at or flip.
 * Throughout, attachments read whole before any damage must match those from the intact stream,
 * and pass_stream must be set whenever something may have been lost.
 */
#include "pipeline/tnef_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/outgoing/tnef_builder.h"
#include "tests/outgoing/tnef_samples.h"

namespace stz::outgoing {
namespace {

using namespace pipeline;  // the code under test

using testing::ExpectedTnefAttachments;
using testing::ReadSample;
using testing::Sha256Hex;
using namespace testing::tnef;

std::vector<std::string> Names(const TnefContents& c) {
  std::vector<std::string> out;
  for (const auto& a : c.attachments) out.push_back(a.name);
  return out;
}

std::vector<std::string> Datas(const TnefContents& c) {
  std::vector<std::string> out;
  for (const auto& a : c.attachments) out.push_back(a.data);
  return out;
}

TEST(TnefReaderTest, EverySampleYieldsTheListedAttachments) {
  const auto expected = ExpectedTnefAttachments();
  ASSERT_EQ(expected.size(), 5u);
  for (const auto& [file, attachments] : expected) {
    SCOPED_TRACE(file);
    const TnefContents got = ReadTnef(ReadSample(file));
    ASSERT_EQ(got.attachments.size(), attachments.size());
    for (size_t i = 0; i < attachments.size(); ++i) {
      EXPECT_EQ(got.attachments[i].name, attachments[i].mapi_name) << i;
      EXPECT_EQ(got.attachments[i].data.size(), attachments[i].size) << i;
      EXPECT_EQ(Sha256Hex(got.attachments[i].data), attachments[i].sha256) << i;
    }
    // Only panic.tnef ends in bytes that are no attributes.
    const bool damaged = file == "panic.tnef";
    EXPECT_EQ(got.read_to_end, !damaged);
    EXPECT_EQ(got.pass_stream, damaged);
  }
}

// Where each attribute ends, and where each attachment's last attribute
// ends, by a walk of the test's own.
struct Layout {
  std::vector<size_t> boundaries;       // attribute ends, the header's included
  std::vector<size_t> attachment_ends;  // one per attachment
  // The last boundary at or before pos, which is that attribute's start; 0 for positions before
  // the first boundary, inside the 6-byte header.
  size_t AttributeStartOf(size_t pos) const {
    auto it = std::upper_bound(boundaries.begin(), boundaries.end(), pos);
    return it == boundaries.begin() ? 0 : *(it - 1);
  }
  // The number of attachments whose last attribute ended at or before pos; an end equal to pos
  // counts.
  size_t AttachmentsEndedBy(size_t pos) const {
    return std::upper_bound(attachment_ends.begin(), attachment_ends.end(), pos) - attachment_ends.begin();
  }
};

Layout Walk(const std::string& s) {
  Layout l;
  // Past the 6-byte header; the walk stops at the first bad level, a length past the end, or a
  // wrong checksum.
  size_t p = 6;
  l.boundaries.push_back(p);
  bool open = false;
  // Eleven framing bytes must remain, so an attribute with empty data still fits.
  while (s.size() - p >= 11) {
    const uint8_t level = s[p];
    uint32_t id = 0, length = 0;
    for (int i = 0; i < 4; ++i) id |= uint32_t{static_cast<uint8_t>(s[p + 1 + i])} << (8 * i);
    for (int i = 0; i < 4; ++i) length |= uint32_t{static_cast<uint8_t>(s[p + 5 + i])} << (8 * i);
    // The length is compared with what is left after the framing, so a length near 2^32 cannot
    // wrap the way p + 11 + length could.
    if ((level != 1 && level != 2) || length > s.size() - p - 11) break;
    const uint32_t checksum = static_cast<uint8_t>(s[p + 9 + length]) | uint32_t{static_cast<uint8_t>(s[p + 10 + length])} << 8;
    if (Sum(s.substr(p + 9, length)) != checksum) break;
    // Each attachment-level rendering attribute closes the attachment open before it at its own
    // start.
    if (level == 2 && id == kRendering) {
      if (open) l.attachment_ends.push_back(p);
      open = true;
    }
    p += 11 + size_t{length};
    l.boundaries.push_back(p);
  }
  // The last attachment ends where the walk stopped.
  if (open) l.attachment_ends.push_back(p);
  return l;
}

// Positions to damage: all of a small stream, else every attribute edge
// (and a few bytes around it) plus a stride.
std::vector<size_t> Positions(const std::string& s, const Layout& l, size_t stride) {
  std::vector<size_t> out;
  for (size_t p = 0; p < s.size(); p += stride) out.push_back(p);
  for (size_t b : l.boundaries)
    for (size_t d : {0, 1, 4, 5, 8, 9, 10})
      if (b + d < s.size()) out.push_back(b + d);
  return out;
}

// Samples under 20000 bytes are tried at every byte; larger ones every 251 bytes plus the edges.
size_t StrideFor(const std::string& s) { return s.size() < 20000 ? 1 : 251; }

// The first `count` attachments came out as from the whole stream.
void ExpectSameFirst(const TnefContents& got, const TnefContents& full, size_t count, const std::string& where) {
  // ASSERT returns from this helper only, and the caller's loop goes on.
  ASSERT_GE(got.attachments.size(), count) << where;
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(got.attachments[i].name, full.attachments[i].name) << where;
    EXPECT_EQ(got.attachments[i].data, full.attachments[i].data) << where;
  }
}

TEST(TnefReaderTest, CutStreamsKeepEveryAttachmentReadBeforeTheCut) {
  for (const auto& [file, unused] : ExpectedTnefAttachments()) {
    SCOPED_TRACE(file);
    const std::string whole = ReadSample(file);
    const TnefContents full = ReadTnef(whole);
    const Layout layout = Walk(whole);
    // Walk and the reader must agree on the attachment count for the comparisons below to line up.
    ASSERT_EQ(layout.attachment_ends.size(), full.attachments.size());
    for (size_t cut : Positions(whole, layout, StrideFor(whole))) {
      const TnefContents got = ReadTnef(std::string_view(whole).substr(0, cut));
      const size_t whole_ones = layout.AttachmentsEndedBy(cut);
      ExpectSameFirst(got, full, whole_ones, "cut " + std::to_string(cut));
      // At most one beyond the whole ones: the attachment the cut fell inside.
      ASSERT_LE(got.attachments.size(), whole_ones + 1) << "cut " << cut;
      // One read up to its data may come out, named by its title alone.
      if (got.attachments.size() > whole_ones) {
        EXPECT_EQ(got.attachments.back().data, full.attachments[whole_ones].data) << "cut " << cut;
      }
      // A cut exactly on an edge can look like a shorter valid stream, so only cuts inside an
      // attribute must be flagged.
      if (!std::binary_search(layout.boundaries.begin(), layout.boundaries.end(), cut)) {
        EXPECT_FALSE(got.read_to_end) << "cut " << cut;
        EXPECT_TRUE(got.pass_stream) << "cut " << cut;
      }
    }
  }
}

TEST(TnefReaderTest, DamagedBytesLoseNothingUnflagged) {
  for (const auto& [file, unused] : ExpectedTnefAttachments()) {
    SCOPED_TRACE(file);
    const std::string whole = ReadSample(file);
    const TnefContents full = ReadTnef(whole);
    const Layout layout = Walk(whole);
    // Triple stride, since each position is tried with three flips.
    for (size_t pos : Positions(whole, layout, StrideFor(whole) * 3)) {
      for (char flip : {'\x01', '\x80', '\xFF'}) {
        std::string damaged = whole;
        damaged[pos] = static_cast<char>(damaged[pos] ^ flip);
        const TnefContents got = ReadTnef(damaged);
        // Damage in the header spares nothing. Elsewhere, only attachments that ended before the
        // damaged attribute's start must survive.
        const size_t intact = pos < 6 ? 0 : layout.AttachmentsEndedBy(layout.AttributeStartOf(pos));
        ExpectSameFirst(got, full, intact, "byte " + std::to_string(pos));
        // Whatever the damage hid, the stream itself goes along.
        if (!got.pass_stream) {
          // An unflagged result must have lost no data: all contents equal those from the intact
          // stream.
          EXPECT_EQ(Datas(got), Datas(full)) << "byte " << pos << " ^ " << int(flip);
        }
      }
    }
  }
}

struct Case {
  const char* what;
  std::string stream;
  std::vector<std::string> names;
  std::vector<std::string> datas;
  bool read_to_end;
  bool pass_stream;
};

TEST(TnefReaderTest, BuiltStreams) {
  const std::string first = kRender + Attr(2, kTitle, std::string("one.txt\0", 8)) + Attr(2, kData, "111");
  const std::string header = Le(0x223E9F78, 4) + Le(0, 2);
  // The cases fix the naming order, each name winning over those after it: long name, short file
  // name, display name, then title. Data in its own attribute wins over the property. A stream
  // with no attachments is read to the end yet still passed along.
  const std::vector<Case> cases = {
      {"title without its NUL", Stream({kRender, Attr(2, kTitle, "abc"), Attr(2, kData, "xyz")}), {"abc"}, {"xyz"},
       true, false},
      {"title with bytes after the NUL", Stream({kRender, Attr(2, kTitle, std::string("ab\0cd", 5)), Attr(2, kData, "")}),
       {"ab"}, {""}, true, false},
      {"length that overflows 32 bits when 11 is added",
       Stream({first}) + "\x02" + Le(kData, 4) + Le(0xFFFFFFF5u, 4) + "zz", {"one.txt"}, {"111"}, false, true},
      {"length beyond the stream", Stream({first}) + "\x02" + Le(kData, 4) + Le(0xFFFFFFFFu, 4) + "zz", {"one.txt"},
       {"111"}, false, true},
      {"stream ends after a level byte", Stream({first}) + "\x02", {"one.txt"}, {"111"}, false, true},
      {"stream ends in a checksum", Stream({first}).substr(0, Stream({first}).size() - 1), {}, {}, false, true},
      {"bad checksum in the second attachment",
       [&] {
         std::string s = Stream({first, kRender, Attr(2, kTitle, "two"), Attr(2, kData, "222")});
         // s.size() - 3 is the last data byte of the final attribute, just before its two checksum
         // bytes, so only the second attachment fails its checksum.
         s[s.size() - 3] ^= 1;
         return s;
       }(),
       {"one.txt"}, {"111"}, false, true},
      {"unknown level", Stream({first}) + Attr(7, kData, "x"), {"one.txt"}, {"111"}, false, true},
      {"not a TNEF stream", "\x78\x9F\x3E\x23" + Le(0, 2) + first, {}, {}, false, true},
      {"header only", header, {}, {}, true, true},
      {"message attributes only", Stream({Attr(1, kMessageClass, "IPM.Note")}), {}, {}, true, true},
      {"data only in PR_ATTACH_DATA_BIN, named by the display name",
       Stream({kRender, Attr(2, kTitle, "Untitled"),
               Attr(2, kProps, Props({Prop(0x1E, 0x3001, std::string("Picture\0", 8)), Prop(0x0D, 0x3701, "OBJ")}))}),
       {"Picture"}, {"OBJ"}, true, false},
      {"attAttachData wins over PR_ATTACH_DATA_BIN",
       Stream({kRender, Attr(2, kData, "real"), Attr(2, kProps, Props({Prop(0x102, 0x3701, "other")}))}), {""},
       {"real"}, true, false},
      {"file name when there is no long name",
       Stream({kRender, Attr(2, kTitle, "TITLE"), Attr(2, kData, "d"),
               Attr(2, kProps, Props({Prop(0x1E, 0x3001, "display"), Prop(0x1E, 0x3704, "SHORT~1.TXT")}))}),
       {"SHORT~1.TXT"}, {"d"}, true, false},
      {"long name after a named property and fixed values",
       Stream({kRender, Attr(2, kTitle, "TITLE"), Attr(2, kData, "d"),
               Attr(2, kProps,
                    Props({Le(0x0003, 2) + Le(0x0E20, 2) + Le(7, 4),
                           Le(0x101F, 2) + Le(0x8005, 2) + std::string(16, 'g') + Le(1, 4) + Le(6, 4) + Utf16(u"ab") +
                               Le(0, 2) + Le(2, 4) + Le(4, 4) + Utf16(u"x") + Le(4, 4) + Utf16(u"y"),
                           Le(0x1003, 2) + Le(0x0E21, 2) + Le(2, 4) + Le(1, 4) + Le(2, 4),
                           Prop(0x1E, 0x3707, "Long name.txt")}))}),
       {"Long name.txt"}, {"d"}, true, false},
      {"title when the properties name nothing",
       Stream({kRender, Attr(2, kTitle, "TITLE"), Attr(2, kData, "d"), Attr(2, kProps, Props({}))}), {"TITLE"}, {"d"},
       true, false},
      {"unicode names in windows-1251, '?' for what it lacks and for a lone surrogate",
       Stream({kRender, Attr(2, kData, "d"),
               Attr(2, kProps, Props({Prop(0x1F, 0x3707, Utf16(u"\u041E\u0442\u0447\u0451\u0442 \u20AC\u65E5\U0001F600\xD83D" u"A.txt"))}))}),
       {"\xCE\xF2\xF7\xB8\xF2 \x88???A.txt"}, {"d"}, true, false},
      {"an attachment without content is not lost silently",
       Stream({kRender, Attr(2, kTitle, "empty"), first}), {"one.txt"}, {"111"}, true, true},
      {"properties that stop at a type of unknown size",
       Stream({kRender, Attr(2, kData, "d"),
               Attr(2, kProps, Props({Prop(0x1E, 0x3707, "kept.txt"), Le(0x0999, 2) + Le(0x3701, 2) + "????"}))}),
       {"kept.txt"}, {"d"}, true, true},
      {"two attachments run together (lost rendering attribute)",
       Stream({first, Attr(1, kRendering, std::string(14, '\x01')), Attr(2, kTitle, "two"), Attr(2, kData, "222")}),
       {"one.txt"}, {"111"}, false, true},
      {"attachment attributes without a rendering attribute", Stream({Attr(2, kTitle, "t"), Attr(2, kData, "d")}),
       {"t"}, {"d"}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TnefContents got = ReadTnef(c.stream);
    EXPECT_EQ(Names(got), c.names);
    EXPECT_EQ(Datas(got), c.datas);
    EXPECT_EQ(got.read_to_end, c.read_to_end);
    EXPECT_EQ(got.pass_stream, c.pass_stream);
  }
}

TEST(TnefReaderTest, EveryCutOfABuiltStreamIsSafe) {
  // Every property kind the reader steps over, cut at each byte.
  const std::string s = Stream(
      {kRender, Attr(2, kTitle, "t"),
       Attr(2, kProps, Props({Prop(0x1F, 0x3707, Utf16(u"name")), Le(0x1048, 2) + Le(0x3000, 2) + Le(1, 4) +
                                                                   std::string(16, 'c'),
                              Prop(0x0D, 0x3701, "content")}))});
  // Uncut, the single attachment's content comes from its last property.
  EXPECT_EQ(Datas(ReadTnef(s)), std::vector<std::string>{"content"});
  // No prefix reaches the end of the last attribute, which holds the only data. So every cut must
  // come back flagged with nothing listed, including cuts on an attribute edge.
  for (size_t cut = 0; cut < s.size(); ++cut) {
    const std::string part = s.substr(0, cut);  // its own buffer: ASan sees any read past it
    const TnefContents got = ReadTnef(part);
    EXPECT_TRUE(got.pass_stream) << cut;
    EXPECT_TRUE(got.attachments.empty()) << cut;
  }
}

}  // namespace
}  // namespace stz::outgoing
