// The secure message engine's KOI8-R operation. Stateless, thread-safe.
#pragma once

#include <cstdint>

// Writes the windows-1251 form of the NUL-terminated KOI8-R text source into
// destination, which must hold strlen(source) + 1 bytes; the result has the
// same length and is NUL-terminated. A KOI8-R character that windows-1251
// cannot hold becomes '?'. Returns 0; 0x80070057 when an argument is NULL.
uint32_t DOP_koi8r_to_windows(const char* source, char* destination);
