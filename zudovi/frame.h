// Process-wide state of the library and the helpers every area uses.
// All functions are thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/qncom/qncom.h"

namespace stz {

// Status codes shared by the whole library.
constexpr int32_t kStatusOk = 0;
constexpr int32_t kStatusFailed = static_cast<int32_t>(0xE0020004);     // an operation failed
constexpr int32_t kStatusWords = static_cast<int32_t>(0xE0020011);      // an error told in words
constexpr int32_t kStatusPolicy = static_cast<int32_t>(0xE0020015);     // protection policy not met
constexpr int32_t kStatusRefused = static_cast<int32_t>(0xE0030001);    // engine or store refused
constexpr int32_t kStatusNoMemory = static_cast<int32_t>(0x8007000E);   // out of memory / buffer too small
constexpr int32_t kStatusBadArg = static_cast<int32_t>(0x80070057);     // an argument is missing

constexpr uint32_t kEventFailed = 0xE0020004;
constexpr uint32_t kEventWords = 0xE0020011;
constexpr uint32_t kEventInfoWords = 0x60020010;

constexpr const char* kAppName = "stelvin-gw";
constexpr uint32_t kAppFlags = 0x30001;
constexpr const char* kDefaultRootPath = "Software\\QUENTARA\\stelvin-gw-M";

// Console echo flag given to ZUDOVI_Initialize.
bool EchoOn();
// Profile name given to ZUDOVI_Initialize, or nullptr.
const char* Profile();
// The application's configuration handle (SLN_GetConfig(0)).
QnConfig* Config();
// The separator character of log fields ("Separator", default ',').
char Separator();
// The library lock: one recursive lock for the process.
std::recursive_mutex& LibraryLock();

// printf to standard output when the echo flag is on; windows-1251 bytes
// are shown as UTF-8 on the terminal.
void Console(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same without testing the echo flag.
void ConsolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// With the echo flag on: "dd/mm/yyyy,hh:mm:ss,TID:<thread>,<action>:<path>"
// in local time, the console line of a queue file saved or deleted.
void ConsoleFileAction(const char* action, const char* path);

// Opens and closes the calling thread's session with the configuration
// service, with the event modes of a unit of work.
void BeginServiceThread();
void EndServiceThread();

// Writes "text (0x%08x)" for a Windows or event code into out; the empty
// string when there is no text or out is too small. Returns out.
char* FormatSystemError(uint32_t code, char* out, int32_t out_size);
// Blanks the separator, CR and LF out of a free-text log field, in place.
void SanitizeLogField(char* text);

// The stop counter, read atomically (0 = run).
uint32_t ReadStop();
// The configured wait of that name in seconds ("<name>" DWORD), 60 when
// there is none.
constexpr uint32_t kDefaultTimeout = 60;
uint32_t GetTimeout(const char* name);
// Sets up the debug trace from the configuration ("Filename", "dbgout",
// "dbglvl"); ext goes into the trace file's name.
void InitDebugLog(const char* ext);
// What ZUDOVI_Initialize returned (0, -3, -4 or -6).
int32_t InitStatus();
// Raises the stop counter: every worker ends within about a second.
void RaiseStop();
// The active-thread counter, raised when a worker starts its work and
// lowered when it ends.
void CountThreadStarted();
void CountThreadEnded();
// Waits `seconds` in one-second steps, leaving as soon as the stop counter
// is raised. False when it was left for a stop.
bool PauseSeconds(uint32_t seconds);

// The connection tests sent and not answered yet (atomic): raised per test
// message saved, cleared when mail comes in, lowered after a restart of the
// spool service.
uint32_t UnansweredTests();
void CountTestSent();
void ClearUnansweredTests();
void LowerUnansweredTests();

// Copies src into a fixed text field, cut to the field's length minus one
// (at a NUL in src too); the field is always terminated.
template <size_t N>
void CopyText(char (&dst)[N], std::string_view src) {
  static_assert(N > 0);
  size_t n = src.size() < N - 1 ? src.size() : N - 1;
  const void* nul = std::memchr(src.data(), 0, n);
  if (nul) n = static_cast<size_t>(static_cast<const char*>(nul) - src.data());
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}
template <size_t N>
void CopyText(char (&dst)[N], const char* src) {
  CopyText(dst, std::string_view(src ? src : ""));
}

// Reports SLN_LogEvent(1, 0xE0020004, error, operation, routine).
void ReportFailure(uint32_t error, const char* operation, const char* routine);
// Reports SLN_LogEvent(1, 0xE0020011, text).
void ReportText(const char* text);

}  // namespace stz
