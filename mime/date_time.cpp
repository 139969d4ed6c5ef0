/*
 * Reads and writes the date text of a header. Parse walks the text with Reader, taking the day,
 * month, year, time and zone in that order, then an optional parenthesised zone name. Every early
 * return leaves the 1970 epoch fields. Assemble rewrites the text only when the fields were
 * changed through SetAll. Julian day numbers link calendar fields to Unix time in both directions.
 * Store sets the fields without touching the modified flag, so parsing or cloning never forces a
 * rewrite.
 */
#include "mime/date_time.h"

#include <cstdio>

#include "platform/os/env.h"

namespace stz::mime {
namespace {

constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Julian day number of 1970-01-01, so adding it to a Unix day count gives a JDN.
constexpr int64_t kUnixEpochJdn = 2440588;
constexpr size_t kMaxParsedZoneName = 19;
constexpr size_t kMaxLocalZoneName = 99;

// Rounds toward negative infinity: FloorDiv(-1, 86400) is -1 where -1 / 86400 is 0. Without this,
// instants before 1970 would land on the wrong day.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// A cursor over the date text that never reads past its end.
class Reader {
 public:
  explicit Reader(const MimeString& s) : d_(s.Data()), n_(s.Length()) {}
  bool AtEnd() const { return i_ >= n_; }
  // Past the end this yields '\0', which no character test accepts, so callers need no bounds
  // checks.
  char Peek(size_t k = 0) const { return i_ + k < n_ ? d_[i_ + k] : '\0'; }
  void Skip(size_t k = 1) { i_ = i_ + k < n_ ? i_ + k : n_; }
  size_t Pos() const { return i_; }

  // Past a parenthesised comment (nested, backslash quoting) at the cursor.
  void SkipComment() {
    // The opening '(' raises depth to 1, and the method returns just after its matching ')'. A
    // backslash skips the next byte, so "\)" does not close the comment. An unbalanced comment
    // runs to the end of the text.
    int depth = 0;
    while (!AtEnd()) {
      char c = d_[i_++];
      if (c == '\\') Skip();
      else if (c == '(') ++depth;
      else if (c == ')' && --depth == 0) return;
    }
  }
  // Moves to the first byte that `want` accepts, outside comments.
  template <class Pred>
  bool SkipTo(Pred want) {
    while (!AtEnd()) {
      // Whole comments are stepped over, so digits or letters inside "(...)" never match.
      if (Peek() == '(') SkipComment();
      else if (want(Peek())) return true;
      else Skip();
    }
    return false;
  }
  void SkipBlanks() {
    while (Peek() == ' ' || Peek() == '\t' || Peek() == '\r' || Peek() == '\n') Skip();
  }
  // Up to max_digits digits as a number; -1 when there is none.
  int Number(int max_digits) {
    if (!IsDigit(Peek())) return -1;
    int v = 0;
    // Stops after max_digits: Number(4) on "20261" gives 2026 and leaves "1".
    for (int k = 0; k < max_digits && IsDigit(Peek()); ++k, Skip()) v = v * 10 + (Peek() - '0');
    return v;
  }

 private:
  const char* d_;
  size_t n_;
  size_t i_ = 0;
};

int MonthFromName(char a, char b, char c) {
  for (int m = 0; m < 12; ++m) {
    const char* name = kMonthNames[m];
    // Case-insensitive and 1-based. Peek returns '\0' past the end, so text too short for three
    // letters gives 0.
    if (Upper(a) == Upper(name[0]) && Upper(b) == Upper(name[1]) && Upper(c) == Upper(name[2])) return m + 1;
  }
  return 0;
}

// The offset of a zone written as letters; false for an unknown zone.
bool ZoneFromLetters(const MimeString& word, int* minutes) {
  struct Named {
    const char* name;
    int minutes;
  };
  static constexpr Named kNames[] = {{"GMT", 0},    {"EST", -300}, {"EDT", -240}, {"CST", -360},
                                     {"CDT", -300}, {"MST", -420}, {"MDT", -360}, {"PST", -480},
                                     {"PDT", -420}};
  // Any word beginning with "UT", such as "UT" or "UTC", gives offset 0.
  if (word.StartsWithNoCase("UT")) {
    *minutes = 0;
    return true;
  }
  for (const Named& z : kNames) {
    if (word.EqualsNoCase(z.name)) {
      *minutes = z.minutes;
      return true;
    }
  }
  char first = word[0];
  // Military letters: A-I = -1..-9 h, K-M = -10..-12 h, N-Y = +1..+12 h, Z = 0.
  // The first letters of the names above count in either case.
  bool name_letter = Upper(first) == 'C' || Upper(first) == 'E' || Upper(first) == 'G' ||
                     Upper(first) == 'M' || Upper(first) == 'P' || Upper(first) == 'U';
  // Other letters keep their case, so a lowercase "a" is rejected but a lowercase "c" folds to
  // 'C', giving -180 minutes. 'J' falls in no range and is rejected.
  char m = name_letter ? Upper(first) : first;
  if (m == 'Z') *minutes = 0;
  else if (m >= 'A' && m <= 'I') *minutes = -60 * (m - 'A' + 1);
  else if (m >= 'K' && m <= 'M') *minutes = -60 * (m - 'K' + 10);
  else if (m >= 'N' && m <= 'Y') *minutes = 60 * (m - 'N' + 1);
  else return false;
  return true;
}

}  // namespace

int64_t JulianDayNumber(int64_t y, int64_t m, int64_t d) {
  // Relies on integer division truncating toward zero. For 1970-01-01 it gives 2440588, which
  // equals kUnixEpochJdn.
  return (1461 * (y + 4800 + (m - 14) / 12)) / 4 + (367 * (m - 2 - 12 * ((m - 14) / 12))) / 12 -
         (3 * ((y + 4900 + (m - 14) / 12) / 100)) / 4 + d - 32075;
}

void CivilFromJulianDay(int64_t jdn, int* year, int* month, int* day) {
  int64_t l = jdn + 68569;
  int64_t n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  int64_t j = 80 * l / 2447;
  *day = static_cast<int>(l - 2447 * j / 80);
  l = j / 11;
  *month = static_cast<int>(j + 2 - 12 * l);
  *year = static_cast<int>(100 * (n - 49) + i + l);
}

MimeDateTime::MimeDateTime(Zone zone) : MimeFieldBody(MimeString(), nullptr, kMimeDateTimeClass, "MimeDateTime") {
  // SetFromUnixTime ends in SetAll, so a new date is modified and its first Assemble writes the
  // text.
  SetFromUnixTime(platform::env()->NowUnix(), zone);
}

MimeDateTime::MimeDateTime(const MimeString& text, MimeMessageComponent* parent)
    : MimeFieldBody(text, parent, kMimeDateTimeClass, "MimeDateTime") {}

MimeDateTime::~MimeDateTime() = default;

void MimeDateTime::Store(int year, int month, int day, int hour, int minute, int second, int zone_minutes,
                         const MimeString& zone_name) {
  year_ = year;
  month_ = month;
  day_ = day;
  hour_ = hour;
  minute_ = minute;
  second_ = second;
  zone_minutes_ = zone_minutes;
  zone_name_ = zone_name;
}

void MimeDateTime::SetEpoch() { Store(1970, 1, 1, 0, 0, 0, 0, MimeString()); }

void MimeDateTime::Parse() {
  // Resetting first means every failed step below leaves the epoch fields and no zone name.
  ClearModified();
  SetEpoch();
  Reader r(text_);
  // A leading weekday name is skipped because only a digit ends the search.
  if (!r.SkipTo(IsDigit)) return;
  int day = r.Number(2);
  if (day < 1 || day > 31) return;
  // Every month name begins with a letter in A..S, so this stops at the first letter that could
  // start one. A wrong three letters fails the parse; there is no further search.
  if (!r.SkipTo([](char c) { return (Upper(c) >= 'A' && Upper(c) <= 'S'); })) return;
  int month = MonthFromName(r.Peek(), r.Peek(1), r.Peek(2));
  if (month == 0) return;
  r.Skip(3);
  while (!r.AtEnd() && !IsDigit(r.Peek())) r.Skip();
  int year = r.Number(4);
  if (year < 0) return;
  // "26" becomes 2026 and "97" becomes 1997. Three- and four-digit years are kept as written.
  if (year < 50) year += 2000;
  else if (year < 100) year += 1900;
  r.SkipBlanks();
  int hour = r.Number(2);
  if (hour < 0 || hour > 23 || r.Peek() != ':') return;
  r.Skip();
  int minute = r.Number(2);
  if (minute < 0 || minute > 59) return;
  int second = 0;
  if (r.Peek() == ':') {
    r.Skip();
    second = r.Number(2);
    if (second < 0 || second > 59) second = 0;
  }
  r.SkipBlanks();
  int zone = 0;
  char c = r.Peek();
  if (c == '+' || c == '-') {
    r.Skip();
    int digits = 0, hhmm = 0;
    // Reading up to five digits lets the check below reject "+03000" instead of taking "+0300" and
    // stopping. "+0300" gives hhmm 300, which is 180 minutes.
    while (IsDigit(r.Peek()) && digits < 5) {
      hhmm = hhmm * 10 + (r.Peek() - '0');
      ++digits;
      r.Skip();
    }
    // An offset of 24 hours or more could not be written back as it was read.
    if (digits != 4 || hhmm / 100 > 23 || hhmm % 100 > 59) return;
    zone = (hhmm / 100) * 60 + hhmm % 100;
    if (c == '-') zone = -zone;
  } else if (IsLetter(c)) {
    size_t start = r.Pos();
    while (IsLetter(r.Peek())) r.Skip();
    if (!ZoneFromLetters(text_.SubString(start, r.Pos() - start), &zone)) return;
  } else {
    // End of text, a digit or any other byte means there is no zone, so the parse fails.
    return;
  }
  MimeString zone_name;
  r.SkipBlanks();
  if (r.Peek() == '(') {
    // The name starts after '('. SkipComment stops just past the closing ')', which is trimmed,
    // and the name is cut to 19 bytes. Inner parentheses of a nested comment stay in the name.
    size_t start = r.Pos() + 1;
    r.SkipComment();
    size_t end = r.Pos();
    if (end > start && text_[end - 1] == ')') --end;
    size_t len = end > start ? end - start : 0;
    zone_name = text_.SubString(start, len < kMaxParsedZoneName ? len : kMaxParsedZoneName);
  }
  // Store rather than SetAll, so a parsed date stays unmodified and Assemble keeps the original
  // text.
  Store(year, month, day, hour, minute, second, zone, zone_name);
}

void MimeDateTime::Assemble() {
  if (!IsModified()) return;
  int64_t jdn = JulianDayNumber(year_, month_, day_);
  // JDN + 1 mod 7 makes 0 Sunday; the second "+ 7) % 7" keeps negative JDNs in range. 1970-01-01:
  // 2440589 mod 7 = 4, Thursday.
  int weekday = static_cast<int>(((jdn + 1) % 7 + 7) % 7);
  // Only the month name falls back to January; the weekday still comes from month_ as it is.
  int month = month_ >= 1 && month_ <= 12 ? month_ : 1;
  int offset = zone_minutes_ < 0 ? -zone_minutes_ : zone_minutes_;
  char buf[96];
  int len = std::snprintf(buf, sizeof buf, "%s, %d %s %4d %02d:%02d:%02d %c%02d%02d", kDayNames[weekday],
                          day_, kMonthNames[month - 1], year_, hour_, minute_, second_,
                          zone_minutes_ < 0 ? '-' : '+', offset / 60 % 24, offset % 60);
  // snprintf returns the length it wanted, so a truncated result is cut to the buffer less its
  // terminator, and a negative return gives an empty string.
  MimeString out(buf, len > 0 ? (static_cast<size_t>(len) < sizeof buf ? static_cast<size_t>(len) : sizeof buf - 1) : 0);
  if (!zone_name_.IsEmpty()) {
    out += " (";
    out += zone_name_;
    out += ")";
  }
  text_ = out;
  ClearModified();
}

MimeDateTime* MimeDateTime::Clone() const {
  auto* copy = new MimeDateTime(text_, nullptr);
  copy->CopyStateFrom(*this);
  // The fields are copied directly, so the copy needs no Parse.
  copy->Store(year_, month_, day_, hour_, minute_, second_, zone_minutes_, zone_name_);
  return copy;
}

void MimeDateTime::SetFromUnixTime(int64_t unix_time, Zone zone) {
  int offset = 0;
  MimeString name;
  if (zone == Zone::kUtc) {
    name = "UTC";
  } else {
    platform::LocalZone local;
    // When the platform cannot tell, offset stays 0 and the name stays empty.
    if (platform::env()->ZoneAt(unix_time, &local)) {
      offset = local.offset_minutes;
      name.Assign(local.name.data(), local.name.size() < kMaxLocalZoneName ? local.name.size() : kMaxLocalZoneName);
    }
  }
  // The offset is added so that the fields are local wall-clock time. Unix time -1 in UTC gives
  // days -1 and secs 86399, which is 1969-12-31 23:59:59.
  int64_t t = unix_time + int64_t{offset} * 60;
  int64_t days = FloorDiv(t, 86400);
  int64_t secs = t - days * 86400;
  int y, m, d;
  CivilFromJulianDay(days + kUnixEpochJdn, &y, &m, &d);
  SetAll(y, m, d, static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60),
         offset, name);
}

int64_t MimeDateTime::AsUnixTime() const {
  int64_t jdn = JulianDayNumber(year_, month_, day_);
  int64_t t = (((jdn - kUnixEpochJdn) * 24 + hour_) * 60 + minute_) * 60 + second_;
  // Undoes the offset: 10:00 at +0300 is 07:00 UTC.
  return t - int64_t{zone_minutes_} * 60;
}

void MimeDateTime::SetAll(int year, int month, int day, int hour, int minute, int second, int zone_minutes,
                          const MimeString& zone_name) {
  Store(year, month, day, hour, minute, second, zone_minutes, zone_name);
  SetModified();
}

}  // namespace stz::mime
