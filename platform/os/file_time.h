// Windows file times: 100-nanosecond steps since 1601-01-01 UTC, against
// Unix times in seconds since 1970-01-01 UTC.
#pragma once

#include <cstdint>

namespace stz::platform {

constexpr int64_t kFileTimeTicksPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

constexpr uint64_t UnixToFileTime(int64_t unix_seconds) {
  return static_cast<uint64_t>((unix_seconds + kSecondsFrom1601To1970) * kFileTimeTicksPerSecond);
}

// Whole seconds; the part of a second is dropped.
constexpr int64_t FileTimeToUnix(uint64_t file_time) {
  return static_cast<int64_t>(file_time / kFileTimeTicksPerSecond) - kSecondsFrom1601To1970;
}

}  // namespace stz::platform
