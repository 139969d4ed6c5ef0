// The mail logs "slnsent" and "slnrecv": one line per record in
// logs/<name>.log, and the time conversion of the service.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/env.h"
#include "platform/os/file_time.h"
#include "platform/os/last_error.h"
#include "platform/qncom/printf_windows.h"
#include "platform/qncom/qncom.h"
#include "platform/qncom/secrets.h"
#include "platform/qncom/state_files.h"

struct SlnLog {
  std::string name;
};

namespace stz::qncom {
namespace {

// A log name becomes a file name: plain characters only, no way out of logs/.
bool ValidLogName(const char* name) {
  if (!name || !*name || std::strlen(name) > 64) return false;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string LogPath(const char* name) { return HomeFile(std::string("logs/") + name + ".log"); }

}  // namespace
}  // namespace stz::qncom

using namespace stz::qncom;

SlnLog* SLN_CreateLog(const char* name) {
  try {
    if (!ValidLogName(name)) {
      stz::platform::SetLastError(stz::platform::kErrInvalidName);
      return nullptr;
    }
    // The log is created now, so that a folder it cannot be written to is
    // found at start-up rather than at the first message.
    uint32_t err = EnsureHomeDir("logs");
    if (!err) err = AppendToFile(LogPath(name), "");
    if (err) {
      stz::platform::SetLastError(err);
      return nullptr;
    }
    return new SlnLog{name};
  } catch (...) {
    stz::platform::SetLastError(stz::platform::kErrNotEnoughMemory);
    return nullptr;
  }
}

void SLN_CloseLog(SlnLog* log) { delete log; }

uint32_t SLN_LogEvent2(const char* log, const char*, uint32_t, uint32_t status, const char* format,
                       ...) {
  if (!ValidLogName(log)) return stz::platform::kErrInvalidName;
  if (!format) return stz::platform::kErrInvalidParameter;
  try {
    va_list args;
    va_start(args, format);
    std::string text = FormatWindowsStyle(format, args);
    va_end(args);
    char status_hex[16];
    std::snprintf(status_hex, sizeof status_hex, "%X", status);
    std::string line = UtcTimestamp(stz::platform::env()->NowUnix()) + "," + status_hex + "," +
                       MaskSecrets(OneLine(text)) + "\n";
    if (uint32_t err = EnsureHomeDir("logs")) return err;
    return AppendToFile(LogPath(log), line);
  } catch (...) {
    return stz::platform::kErrNotEnoughMemory;
  }
}

void SLN_ConvertUnixTime(uint32_t unix_time, uint64_t* out) {
  if (out) *out = stz::platform::UnixToFileTime(unix_time);
}
