// Process-wide state of the library and the helpers every area uses.
#include "zudovi/frame.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/os/codepage.h"
#include "platform/os/env.h"
#include "zudovi/state.h"

namespace stz {

// All zero at load; set by ZUDOVI_Initialize.
LibraryState g_state;

bool EchoOn() { return g_state.echo.load(std::memory_order_relaxed) != 0; }
const char* Profile() { return g_state.profile.load(std::memory_order_relaxed); }
QnConfig* Config() { return SLN_GetConfig(0); }
char Separator() { return g_state.separator.load(std::memory_order_relaxed); }

std::recursive_mutex& LibraryLock() {
  // Kept for the life of the process: a worker may still hold it while the
  // connector uninitialises.
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}

namespace {
void VConsole(const char* format, va_list args) {
  char stack[2048];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(stack, sizeof stack, format, copy);
  va_end(copy);
  if (n < 0) return;
  std::string text;
  if (static_cast<size_t>(n) < sizeof stack) {
    text.assign(stack, static_cast<size_t>(n));
  } else {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
  }
  std::string shown = platform::Cp1251ToUtf8(text);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::fflush(stdout);
}
}  // namespace

void Console(const char* format, ...) {
  if (!EchoOn()) return;
  va_list args;
  va_start(args, format);
  VConsole(format, args);
  va_end(args);
}

void ConsolePrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VConsole(format, args);
  va_end(args);
}

void ConsoleFileAction(const char* action, const char* path) {
  if (!EchoOn()) return;
  time_t t = static_cast<time_t>(platform::env()->NowUnix());
  struct tm lt = {};
  localtime_r(&t, &lt);
  ConsolePrint("%02d/%02d/%04d,%02d:%02d:%02d,TID:%ld,%s:%s\n", lt.tm_mday, lt.tm_mon + 1, lt.tm_year + 1900,
               lt.tm_hour, lt.tm_min, lt.tm_sec, static_cast<long>(platform::env()->ThreadId()), action, path);
}

void BeginServiceThread() {
  const char* profile = Profile();
  if (profile)
    QN_InitializeWithProfileMT(kAppName, profile, kAppFlags);
  else
    QN_Initialize(kAppName, kAppFlags);
  SLN_SetEventMode(3);
}

void EndServiceThread() {
  SLN_SetEventMode(2);
  SLN_FlushEvents(0, 1);
  QN_Uninitialize();
}

char* FormatSystemError(uint32_t code, char* out, int32_t out_size) {
  if (!out || out_size <= 0) return out;
  out[0] = '\0';
  // Customer message ids (bit 29) would come from the module's own message
  // table, which holds none; system codes from the platform's texts.
  std::string text = (code & 0x20000000u) ? std::string() : platform::SystemErrorText(code);
  if (text.empty()) return out;
  // The system's text ends in CR LF, which counts in the room it needs.
  size_t n = text.size() + 2;
  if (static_cast<size_t>(out_size) < n + 14) return out;
  std::snprintf(out, static_cast<size_t>(out_size), "%s (0x%08x)", text.c_str(), code);
  return out;
}

void SanitizeLogField(char* text) {
  if (!text) return;
  char sep = Separator();
  for (char* p = text; *p; ++p)
    if ((sep && *p == sep) || *p == '\r' || *p == '\n') *p = ' ';
}

void ReportFailure(uint32_t error, const char* operation, const char* routine) {
  SLN_LogEvent(1, kEventFailed, error, operation, routine);
}

void ReportText(const char* text) { SLN_LogEvent(1, kEventWords, text); }

}  // namespace stz
