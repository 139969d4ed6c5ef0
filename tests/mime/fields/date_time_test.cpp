/*
 * Tests date-time, message-id and Received-stamp field bodies. Parsing is checked against tables
 * of expected fields, and writing is checked both for exact text and for reading back to the same
 * instant. Tests that touch the clock, time zone, host name or thread id first construct
 * FakeClockEnv, which serves those answers for as long as it exists.
 */
#include <gtest/gtest.h>

#include <memory>

#include "mime/date_time.h"
#include "mime/msg_id.h"
#include "mime/stamp.h"
#include "tests/mime/fields/fake_env.h"

namespace stz::mime {
namespace {

// Parses text into a new MimeDateTime with no parent.
std::unique_ptr<MimeDateTime> ParsedDate(const char* text) {
  auto d = std::make_unique<MimeDateTime>(text, nullptr);
  d->Parse();
  return d;
}

// A rejected input leaves 1 Jan 1970 00:00:00 with a zero offset. The offset is in minutes: +0300
// gives 180 and -0130 gives -(60 + 30) = -90. Two-digit years 26 and 99 become 2026 and 1999. The
// comment after an offset becomes the zone name, cut to its first 19 characters. A second of 61
// reads as 0.
TEST(DateTimeTest, ParseTable) {
  struct Case {
    const char* text;
    int year, month, day, hour, minute, second, zone;
    const char* zone_name;
  } cases[] = {
      {"Tue, 3 Dec 2026 10:00 +0300", 2026, 12, 3, 10, 0, 0, 180, ""},
      {"3 dec 26 10:00:05 -0130", 2026, 12, 3, 10, 0, 5, -90, ""},
      {"(Mon) 31 Jan 99 23:59:59 EST", 1999, 1, 31, 23, 59, 59, -300, ""},
      {"1 Feb 2001 00:00 UTC", 2001, 2, 1, 0, 0, 0, 0, ""},
      {"1 Feb 2001 00:00 pdt", 2001, 2, 1, 0, 0, 0, -420, ""},
      {"1 Feb 2001 00:00 Z", 2001, 2, 1, 0, 0, 0, 0, ""},
      {"1 Feb 2001 00:00 K", 2001, 2, 1, 0, 0, 0, -600, ""},
      {"1 Feb 2001 00:00 Y", 2001, 2, 1, 0, 0, 0, 720, ""},
      {"1 Feb 2001 00:00 m", 2001, 2, 1, 0, 0, 0, -720, ""},  // not MST/MDT: military M
      {"1 Feb 2001 00:00:61 +0000 (Moscow Standard Time Zone)", 2001, 2, 1, 0, 0, 0, 0,
       "Moscow Standard Tim"},
      // Rejected: three-digit zone, no zone, unknown zone, bad day, hour, month.
      {"Tue, 3 Dec 2026 10:00 +030", 1970, 1, 1, 0, 0, 0, 0, ""},
      {"Tue, 3 Dec 2026 10:00", 1970, 1, 1, 0, 0, 0, 0, ""},
      {"Tue, 3 Dec 2026 10:00 +3044", 1970, 1, 1, 0, 0, 0, 0, ""},  // found by fuzzing
      {"3 Dec 2026 10:00 j", 1970, 1, 1, 0, 0, 0, 0, ""},
      {"3 Dec 2026 10:00 z", 1970, 1, 1, 0, 0, 0, 0, ""},
      {"32 Dec 2026 10:00 +0000", 1970, 1, 1, 0, 0, 0, 0, ""},
      {"3 Dec 2026 24:00 +0000", 1970, 1, 1, 0, 0, 0, 0, ""},
      {"3 Foo 2026 10:00 +0000", 1970, 1, 1, 0, 0, 0, 0, ""},
      {"(3 Dec 2026 unterminated", 1970, 1, 1, 0, 0, 0, 0, ""},
      {"", 1970, 1, 1, 0, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    auto d = ParsedDate(c.text);
    EXPECT_EQ(d->Year(), c.year) << c.text;
    EXPECT_EQ(d->Month(), c.month) << c.text;
    EXPECT_EQ(d->Day(), c.day) << c.text;
    EXPECT_EQ(d->Hour(), c.hour) << c.text;
    EXPECT_EQ(d->Minute(), c.minute) << c.text;
    EXPECT_EQ(d->Second(), c.second) << c.text;
    EXPECT_EQ(d->ZoneMinutes(), c.zone) << c.text;
    EXPECT_EQ(d->ZoneName(), c.zone_name) << c.text;
  }
}

// 1796292000 is Thursday 3 Dec 2026 10:00 UTC, and the UTC zone adds "(UTC)". With offset -330,
// 23:05:09 read as UTC is 946681509. The instant itself is 330 minutes later, which is what
// AsUnixTime must return.
TEST(DateTimeTest, AssemblesWithWeekdayOffsetAndZoneName) {
  MimeDateTime d("", nullptr);
  d.SetFromUnixTime(1796292000, MimeDateTime::Zone::kUtc);
  d.Assemble();
  EXPECT_EQ(d.AsString(), "Thu, 3 Dec 2026 10:00:00 +0000 (UTC)");

  d.SetAll(1999, 12, 31, 23, 5, 9, -330, "");
  d.Assemble();
  EXPECT_EQ(d.AsString(), "Fri, 31 Dec 1999 23:05:09 -0530");
  EXPECT_EQ(d.AsUnixTime(), 946681509 + 330 * 60);

  // What is written parses back to the same instant.
  auto back = ParsedDate(d.AsString().CStr());
  EXPECT_EQ(back->AsUnixTime(), d.AsUnixTime());
}

// The values are the epoch, the 2000 leap day, 4107542399 (28 Feb 2100 23:59:59, just before March
// in a century year with no leap day), one day before the epoch, and the largest 32-bit value.
TEST(DateTimeTest, UnixTimeRoundTripsAcrossCalendarEdges) {
  for (int64_t t : {int64_t{0}, int64_t{951782400} /* 29 Feb 2000 */, int64_t{4107542399} /* 2100 */,
                    int64_t{-86400}, int64_t{2147483647}}) {
    MimeDateTime d("", nullptr);
    d.SetFromUnixTime(t, MimeDateTime::Zone::kUtc);
    EXPECT_EQ(d.AsUnixTime(), t);
  }
  MimeDateTime leap("", nullptr);
  leap.SetFromUnixTime(951782400, MimeDateTime::Zone::kUtc);
  EXPECT_EQ(leap.Month(), 2);
  EXPECT_EQ(leap.Day(), 29);
}

// The fake env counts times in [1000, 2000) as summer. 1500 s is 00:25 UTC, so with +120 minutes
// the hour is 2, and AsUnixTime undoes the offset to give 1500 again. 2500 falls in winter: +60,
// CET. When the zone is unknown, the offset is 0 and the name is empty. A default-constructed
// value takes env.now and starts out modified.
TEST(DateTimeTest, LocalModeTakesZoneFromPlatform) {
  testing::FakeClockEnv env;
  env.summer_from = 1000;
  env.summer_to = 2000;
  MimeDateTime d("", nullptr);
  d.SetFromUnixTime(1500, MimeDateTime::Zone::kLocal);
  EXPECT_EQ(d.ZoneMinutes(), 120);
  EXPECT_EQ(d.ZoneName(), "CEST");
  EXPECT_EQ(d.Hour(), 2);
  EXPECT_EQ(d.AsUnixTime(), 1500);
  d.SetFromUnixTime(2500, MimeDateTime::Zone::kLocal);
  EXPECT_EQ(d.ZoneMinutes(), 60);
  EXPECT_EQ(d.ZoneName(), "CET");

  env.zone_known = false;
  d.SetFromUnixTime(2500, MimeDateTime::Zone::kLocal);
  EXPECT_EQ(d.ZoneMinutes(), 0);
  EXPECT_EQ(d.ZoneName(), "");

  MimeDateTime now;  // the current time, waiting to be written
  EXPECT_TRUE(now.IsModified());
  EXPECT_EQ(now.AsUnixTime(), env.now);
}

TEST(MsgIdTest, ParsesBetweenAngleBrackets) {
  struct Case {
    const char *text, *local, *domain;
  } cases[] = {
      {"<abc.def@example.com>", "abc.def", "example.com"},
      {"(comment) <\"a b\"@[1.2.3.4]> trailing", "\"a b\"", "[1.2.3.4]"},
      {"no-brackets@example.com", "", ""},
      {"<unterminated@x", "unterminated", "x"},
  };
  for (const auto& c : cases) {
    MimeMsgId id(c.text, nullptr);
    id.Parse();
    EXPECT_EQ(id.LocalPart(), c.local) << c.text;
    EXPECT_EQ(id.Domain(), c.domain) << c.text;
  }
}

// Built from the fake env: "<", the time in 8 hex digits (1796292000 is 6B113DA0), ".", six serial
// characters, "." and the last five digits of thread id 1234567, then "@host>", for 1 + 8 + 1 + 6
// + 1 + 5 + 1 + 16 + 1 = 40 characters. A host name is cut to 55 characters (79 in all). Without
// one, the computer name cut to 15 is used, then "noname".
TEST(MsgIdTest, GeneratesFromTimeSerialThreadAndHost) {
  testing::FakeClockEnv env;
  MimeMsgId id;
  id.CreateDefault();
  std::string text = id.AsString().ToStdString();
  ASSERT_EQ(text.size(), 23u + 16 + 1);
  EXPECT_EQ(text.substr(0, 10), "<6B113DA0.");
  EXPECT_EQ(text.substr(16, 24), ".34567@mail.example.com>");
  EXPECT_EQ(id.Domain(), "mail.example.com");
  EXPECT_TRUE(id.IsModified());

  MimeMsgId second;
  second.CreateDefault();
  EXPECT_NE(second.LocalPart(), id.LocalPart());  // the serial moved on

  env.host_name = std::string(70, 'h');
  id.CreateDefault();
  EXPECT_EQ(id.Domain(), std::string(55, 'h'));
  EXPECT_EQ(id.AsString().Length(), 79u);

  env.host_name.clear();
  env.computer_name = "AVERYLONGCOMPUTERNAME";
  id.CreateDefault();
  EXPECT_EQ(id.Domain(), "AVERYLONGCOMPUT");
  env.computer_name.clear();
  id.CreateDefault();
  EXPECT_EQ(id.Domain(), "noname");
}

// The clauses are found by keyword, and an absent clause gives an empty value. A comment after the
// from host stays part of that value. The date is read after the semicolon.
TEST(StampTest, ReadsClausesInOrderAndTheDate) {
  MimeStamp s(
      "from relay.example.com (relay [10.0.0.1]) by mx.example.com with ESMTP id 4F2A"
      " for <u@example.com> from again; Thu, 3 Dec 2026 10:00:00 +0000",
      nullptr);
  s.Parse();
  EXPECT_EQ(s.Value(MimeStamp::kFrom), "relay.example.com (relay [10.0.0.1])");
  EXPECT_EQ(s.Value(MimeStamp::kBy), "mx.example.com");
  EXPECT_EQ(s.Value(MimeStamp::kVia), "");
  EXPECT_EQ(s.Value(MimeStamp::kWith), "ESMTP");
  EXPECT_EQ(s.Value(MimeStamp::kId), "4F2A");
  // "from" cannot open a clause after "for": it belongs to the value.
  EXPECT_EQ(s.Value(MimeStamp::kFor), "<u@example.com> from again");
  EXPECT_EQ(s.Date().AsUnixTime(), 1796292000);
}

// The clauses are set out of order but written as from, by, with, and the line is folded with CRLF
// and a space before the by value.
TEST(StampTest, AssemblesClausesAndFolds) {
  testing::FakeClockEnv env;
  MimeStamp s;
  s.SetValue(MimeStamp::kBy, "gateway.example.com");
  s.SetValue(MimeStamp::kWith, "SMTP");
  s.SetValue(MimeStamp::kFrom, "sender-relay-with-a-rather-long-name.example.com");
  s.Date().SetFromUnixTime(1796292000, MimeDateTime::Zone::kUtc);
  s.Assemble();
  EXPECT_EQ(s.AsString(),
            "from sender-relay-with-a-rather-long-name.example.com by\r\n"
            " gateway.example.com with SMTP; Thu, 3 Dec 2026 10:00:00 +0000 (UTC)");
}

}  // namespace
}  // namespace stz::mime
