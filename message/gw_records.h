// The records of the gateway's flat message object. Plain values: a copy
// behaves as a copy of everything (attachment bytes are shared until one
// side changes them); one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "mime/mime_string.h"

namespace stz::message {

// A text with the name of its character set.
struct GwText {
  std::string text;
  std::string charset;
};

struct GwAddress {
  std::string address;   // local part "@" domain
  std::string name;      // display name
  std::string charset;   // of the display name
};

struct GwAttachment {
  std::string type;      // e.g. "application"
  std::string subtype;   // e.g. "octet-stream"
  std::string reserved;  // kept for callers of the record; nothing here uses it
  std::string file_name;
  std::string description;
  mime::MimeString content;  // decoded bytes
  std::string file_name_charset = {};  // of a name read from a message; empty: windows-1251
};

// Calendar fields of a date with its zone offset (minutes east of UTC,
// kept as an unsigned field; read it through ZoneMinutes()).
class GwDate {
 public:
  virtual ~GwDate() = default;

  // Fills text with "%a, %d %b %Y" of the fields and returns it.
  virtual const std::string& Format();

  // The fields of unix time t seen at the given zone offset.
  static GwDate FromUnix(int64_t t, int32_t zone_minutes);
  // The current local time with the local zone offset.
  static GwDate Now();
  // The fields read as calendar time at their zone, as unix time.
  int64_t ToUnix() const;
  int32_t ZoneMinutes() const { return static_cast<int32_t>(zone); }

  uint32_t year = 1970;
  uint32_t month = 1;
  uint32_t day = 1;
  uint32_t hour = 0;
  uint32_t minute = 0;
  uint32_t second = 0;
  uint32_t zone = 0;
  std::string text;
};

}  // namespace stz::message
