/*
 * Converts GwDate's fields to and from Unix time and renders the day as header text. FromUnix
 * shifts the time by the zone offset before splitting it, so the fields hold local wall-clock time
 * and zone keeps the offset in minutes. Now takes that offset from the default Env, and ToUnix
 * hands the fields and zone to a MIME date-time for the reverse arithmetic.
 */
#include <ctime>

#include "message/gw_records.h"
#include "mime/date_time.h"
#include "platform/os/env.h"

namespace stz::message {

const std::string& GwDate::Format() {
  std::tm tm{};
  tm.tm_year = static_cast<int>(year) - 1900;
  tm.tm_mon = static_cast<int>(month) - 1;
  tm.tm_mday = static_cast<int>(day);
  tm.tm_hour = static_cast<int>(hour);
  tm.tm_min = static_cast<int>(minute);
  tm.tm_sec = static_cast<int>(second);
  tm.tm_isdst = -1;
  std::mktime(&tm);  // fills the weekday of the local calendar date
  char out[64];
  // Only weekday, day, month and year are written, and the returned reference stays valid until
  // the next Format call.
  const size_t n = std::strftime(out, sizeof out, "%a, %d %b %Y", &tm);
  text.assign(out, n);
  return text;
}

GwDate GwDate::FromUnix(int64_t t, int32_t zone_minutes) {
  // For example, t = 0 with zone_minutes 180 gives 10800, which gmtime_r splits into 03:00:00 on
  // the epoch day.
  const std::time_t local = static_cast<std::time_t>(t + int64_t{zone_minutes} * 60);
  std::tm tm{};
  gmtime_r(&local, &tm);
  GwDate d;
  d.year = static_cast<uint32_t>(tm.tm_year + 1900);
  d.month = static_cast<uint32_t>(tm.tm_mon + 1);
  d.day = static_cast<uint32_t>(tm.tm_mday);
  d.hour = static_cast<uint32_t>(tm.tm_hour);
  d.minute = static_cast<uint32_t>(tm.tm_min);
  d.second = static_cast<uint32_t>(tm.tm_sec);
  d.zone = static_cast<uint32_t>(zone_minutes);
  return d;
}

GwDate GwDate::Now() {
  platform::Env* env = platform::Env::Default();
  const int64_t now = env->NowUnix();
  platform::LocalZone zone;
  // When the zone cannot be found, the fields are UTC and zone is 0.
  return FromUnix(now, env->ZoneAt(now, &zone) ? zone.offset_minutes : 0);
}

int64_t GwDate::ToUnix() const {
  // A MIME date-time from the fields does the calendar arithmetic.
  mime::MimeDateTime date(mime::MimeString(), nullptr);
  date.SetAll(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day), static_cast<int>(hour),
              static_cast<int>(minute), static_cast<int>(second), ZoneMinutes(), mime::MimeString());
  return date.AsUnixTime();
}

}  // namespace stz::message
