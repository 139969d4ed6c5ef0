/*
 * Converts KOI8-R text to windows-1251 with the platform code-page helper, then copies the result,
 * NUL included, into the caller's buffer.
 */
#include "platform/engine/koi8r.h"

#include <cstring>

#include "platform/os/codepage.h"

uint32_t DOP_koi8r_to_windows(const char* source, char* destination) {
  if (!source || !destination) return 0x80070057;
  const std::string converted = stz::platform::Koi8rToCp1251(source);
  std::memcpy(destination, converted.c_str(), converted.size() + 1);
  return 0;
}
