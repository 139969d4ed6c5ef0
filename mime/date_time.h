// MimeDateTime: the body of Date and Resent-Date, and the date of a
// Received stamp: calendar fields, the zone offset in minutes east of UTC
// and the zone's name. One thread at a time.
#pragma once

#include <cstdint>

#include "mime/field_body.h"

namespace stz::mime {

class MimeDateTime : public MimeFieldBody {
 public:
  enum class Zone { kLocal, kUtc };

  // The current time in the given zone, marked modified.
  explicit MimeDateTime(Zone zone = Zone::kLocal);
  // A date to be parsed from text; 1970-01-01 00:00:00 +0000 until then.
  MimeDateTime(const MimeString& text, MimeMessageComponent* parent);
  ~MimeDateTime() override;

  // Never fails: a text without a day, month, year, time and zone gives
  // 1970-01-01 00:00:00, offset 0, no zone name.
  void Parse() override;
  // "Tue, 3 Dec 2026 10:00:00 +0300", then " (zone name)" if there is one.
  void Assemble() override;
  MimeDateTime* Clone() const override;

  // UTC mode: the UTC fields, offset 0, zone "UTC". Local mode: the local
  // fields, offset and zone name the platform gives for that instant
  // (offset 0 and no name when it cannot tell).
  void SetFromUnixTime(int64_t unix_time, Zone zone);
  // The fields read as UTC, minus the zone offset.
  int64_t AsUnixTime() const;
  void SetAll(int year, int month, int day, int hour, int minute, int second, int zone_minutes,
              const MimeString& zone_name);

  int Year() const { return year_; }
  int Month() const { return month_; }
  int Day() const { return day_; }
  int Hour() const { return hour_; }
  int Minute() const { return minute_; }
  int Second() const { return second_; }
  int ZoneMinutes() const { return zone_minutes_; }
  const MimeString& ZoneName() const { return zone_name_; }

 private:
  // Sets the fields without marking the node modified.
  void Store(int year, int month, int day, int hour, int minute, int second, int zone_minutes,
             const MimeString& zone_name);
  void SetEpoch();

  int year_ = 1970;
  int month_ = 1;
  int day_ = 1;
  int hour_ = 0;
  int minute_ = 0;
  int second_ = 0;
  int zone_minutes_ = 0;
  MimeString zone_name_;
};

// Julian day number of a Gregorian date, and its inverse.
int64_t JulianDayNumber(int64_t year, int64_t month, int64_t day);
void CivilFromJulianDay(int64_t jdn, int* year, int* month, int* day);

}  // namespace stz::mime
