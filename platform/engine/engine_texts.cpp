/*
 * Builds the windows-1251 texts of a delivery report and of a decode result. ReportLine turns one
 * header item into a labelled CR LF line, using AddressText for addresses and FormatFileTime for
 * dates. DecodeResultText assembles the signer, date, outcome, encryption and hash lines from a
 * DecodeFacts. Nothing is kept between calls.
 */
#include "platform/engine/engine_texts.h"

#include <cstdio>
#include <ctime>

#include "platform/os/file_time.h"

namespace stz::engine {
namespace {

// Labels in windows-1251.
constexpr const char* kFrom = "\xCE\xF2: ";                                   // От:
constexpr const char* kTo = "\xCA\xEE\xEC\xF3: ";                             // Кому:
constexpr const char* kCc = "\xCA\xEE\xEF\xE8\xFF: ";                         // Копия:
constexpr const char* kBcc = "\xD1\xEA\xF0\xFB\xF2\xE0\xFF \xEA\xEE\xEF\xE8\xFF: ";  // Скрытая копия:
constexpr const char* kSubject = "\xD2\xE5\xEC\xE0: ";                        // Тема:
constexpr const char* kDate = "\xC4\xE0\xF2\xE0: ";                           // Дата:
constexpr const char* kSignedBy = "\xCF\xEE\xE4\xEF\xE8\xF1\xE0\xED\xEE: ";   // Подписано:
constexpr const char* kMessageDate = "\xC4\xE0\xF2\xE0 \xF1\xEE\xEE\xE1\xF9\xE5\xED\xE8\xFF: ";  // Дата сообщения:
constexpr const char* kOutcome =
    "\xD0\xE5\xE7\xF3\xEB\xFC\xF2\xE0\xF2 \xEF\xF0\xEE\xE2\xE5\xF0\xEA\xE8: ";  // Результат проверки:
constexpr const char* kEncrypted =
    "\xD1\xEE\xEE\xE1\xF9\xE5\xED\xE8\xE5 \xE1\xFB\xEB\xEE \xE7\xE0\xF8\xE8\xF4\xF0\xEE\xE2\xE0\xED\xEE";  // Сообщение было зашифровано
constexpr const char* kUnknown = "\xED\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xEE";  // неизвестно

// The switch names every enumerator, so the text after it is reached only by a value cast from
// outside the enum.
const char* OutcomeText(DecodeOutcome o) {
  switch (o) {
    case DecodeOutcome::kVerified: return "\xEF\xEE\xE4\xEF\xE8\xF1\xFC \xE2\xE5\xF0\xED\xE0";  // подпись верна
    case DecodeOutcome::kUnsigned:
      return "\xF1\xEE\xEE\xE1\xF9\xE5\xED\xE8\xE5 \xED\xE5 \xEF\xEE\xE4\xEF\xE8\xF1\xE0\xED\xEE";  // сообщение не подписано
    case DecodeOutcome::kBadSignature:
      return "\xEF\xEE\xE4\xEF\xE8\xF1\xFC \xED\xE5\xE2\xE5\xF0\xED\xE0";  // подпись неверна
    case DecodeOutcome::kUntrustedSigner:
      // сертификат подписавшего не прошёл проверку
      return "\xF1\xE5\xF0\xF2\xE8\xF4\xE8\xEA\xE0\xF2 \xEF\xEE\xE4\xEF\xE8\xF1\xE0\xE2\xF8\xE5\xE3\xEE \xED\xE5 "
             "\xEF\xF0\xEE\xF8\xB8\xEB \xEF\xF0\xEE\xE2\xE5\xF0\xEA\xF3";
    case DecodeOutcome::kBadFormat:
      // неверный формат контейнера
      return "\xED\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xF4\xEE\xF0\xEC\xE0\xF2 \xEA\xEE\xED\xF2\xE5\xE9\xED\xE5\xF0\xE0";
    case DecodeOutcome::kNotForUs:
      // контейнер зашифрован не для этого шлюза
      return "\xEA\xEE\xED\xF2\xE5\xE9\xED\xE5\xF0 \xE7\xE0\xF8\xE8\xF4\xF0\xEE\xE2\xE0\xED \xED\xE5 \xE4\xEB\xFF "
             "\xFD\xF2\xEE\xE3\xEE \xF8\xEB\xFE\xE7\xE0";
    case DecodeOutcome::kInternal:
      return "\xE2\xED\xF3\xF2\xF0\xE5\xED\xED\xFF\xFF \xEE\xF8\xE8\xE1\xEA\xE0";  // внутренняя ошибка
  }
  return kUnknown;
}

// Display name and address become "Name <a@b>", or just "a@b" when the name is empty. A non-empty
// type is appended, giving "Name <a@b> (SMTP)".
std::string AddressText(const StreamItem& item) {
  std::string text = item.b.empty() ? item.c : item.b + " <" + item.c + ">";
  if (!item.a.empty()) text += " (" + item.a + ")";
  return text;
}

}  // namespace

// The FILETIME is converted to Unix seconds and broken down in UTC. Either a gmtime_r failure or a
// year past 9999 gives "?", so the year always fits its four digits.
std::string FormatFileTime(uint64_t filetime) {
  int64_t unix_time = platform::FileTimeToUnix(filetime);
  time_t t = static_cast<time_t>(unix_time);
  struct tm tm_utc;
  if (!gmtime_r(&t, &tm_utc) || tm_utc.tm_year + 1900 > 9999) return "?";
  // snprintf cuts the text to the buffer size rather than writing past it.
  char buf[64];  // room for any int the fields could hold
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", tm_utc.tm_mday, tm_utc.tm_mon + 1,
                tm_utc.tm_year + 1900, tm_utc.tm_hour, tm_utc.tm_min, tm_utc.tm_sec);
  return buf;
}

// The subject is written as given, while addresses and dates are formatted. Bodies, attachments,
// markers and unknown kinds give an empty string, so a caller may pass every item.
std::string ReportLine(const StreamItem& item) {
  switch (item.kind) {
    case MHD_FROM: return kFrom + AddressText(item) + "\r\n";
    case MHD_TO: return kTo + AddressText(item) + "\r\n";
    case MHD_CC: return kCc + AddressText(item) + "\r\n";
    case MHD_BCC: return kBcc + AddressText(item) + "\r\n";
    case MHD_SUBJECT: return kSubject + item.a + "\r\n";
    case MHD_DATE: return kDate + FormatFileTime(item.date) + "\r\n";
    default: return {};
  }
}

// Only the outcome line is always present. An empty signer, a zero date or an empty hash each drop
// their line, and the hash line comes last.
std::string DecodeResultText(const DecodeFacts& f) {
  std::string text;
  if (!f.signer.empty()) text += kSignedBy + f.signer + "\r\n";
  if (f.date != 0) text += kMessageDate + FormatFileTime(f.date) + " UTC\r\n";
  text += kOutcome + std::string(OutcomeText(f.outcome)) + "\r\n";
  if (f.encrypted) text += kEncrypted + std::string("\r\n");
  // The hash follows the marker with no space between them, up to the CR LF.
  if (!f.hash.empty()) text += kHashMarker + f.hash + "\r\n";
  return text;
}

}  // namespace stz::engine
