// Boundary texts for multipart bodies and the process-wide serial counter
// that also seeds Message-Id generation. Thread-safe (atomic counter).
#pragma once

#include <cstdint>

#include "mime/mime_string.h"

namespace stz::mime {

// Increments the process-wide serial counter and returns the new value
// (the first call returns 1).
uint32_t NextMimeSerial();

// A 45-character boundary: "------------Boundary-", two digits of the
// nesting level, "=_", four base-36 digits of `now` (least significant
// first) and sixteen pseudo-random base-36 characters seeded by `serial`.
MimeString MakeBoundary(int level, uint32_t now, uint32_t serial);

// MakeBoundary with the current time and the next serial value.
MimeString NewBoundary(int level);

}  // namespace stz::mime
