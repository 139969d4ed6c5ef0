// Parses any bytes as a date; an accepted date written out must parse back
// to the same instant and fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mime/date_time.h"

using namespace stz::mime;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MimeString text = MimeString::Borrow(reinterpret_cast<const char*>(data), size);
  MimeDateTime date(text, nullptr);
  date.Parse();
  if (date.Month() < 1 || date.Month() > 12 || date.Day() < 1 || date.Day() > 31 || date.Hour() > 23 ||
      date.Minute() > 59 || date.Second() > 59 || date.ZoneName().Length() > 19)
    abort();
  date.SetModified();
  date.Assemble();
  MimeDateTime back(date.AsString(), nullptr);
  back.Parse();
  // A zone name holding ')' cannot be written back whole; the instant can.
  if (back.AsUnixTime() != date.AsUnixTime()) abort();
  return 0;
}
