// The debug trace.
#include "platform/qncom/dlog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/os/env.h"
#include "platform/qncom/printf_windows.h"
#include "platform/qncom/qncom.h"
#include "platform/qncom/secrets.h"
#include "platform/qncom/state_files.h"

namespace stz::qncom {
namespace {

constexpr const char* kDefaultTraceName = "dlog.txt";

// Read without a lock by every trace call, and set by dlog_on_off and set_dlvl.
std::atomic<bool> g_on{false};
std::atomic<uint32_t> g_level{0};

std::mutex& NameMu() {
  // Never deleted, so static destruction at exit cannot destroy it under a late trace call.
  static auto* mu = new std::mutex;
  return *mu;
}
// Same never-deleted pattern as NameMu; guarded by NameMu.
std::string& TraceName() {
  static auto* name = new std::string(kDefaultTraceName);
  return *name;
}

// Only the last path element: the trace always lives under logs/.
std::string BaseName(const char* path) {
  std::string s = path ? path : "";
  size_t cut = s.find_last_of("/\\:");
  return cut == std::string::npos ? s : s.substr(cut + 1);
}

// The line is built as timestamp, " [tid] ", then the masked one-line text. The name is copied
// under the lock so that the file write happens outside it.
void WriteTraceLine(const char* format, va_list args) {
  std::string text = FormatV(format, args);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  char tid[32];
  std::snprintf(tid, sizeof tid, " [%llu] ", static_cast<unsigned long long>(platform::env()->ThreadId()));
  std::string line = UtcTimestamp(platform::env()->NowUnix()) + tid + MaskSecrets(OneLine(text)) + "\n";
  std::string name;
  {
    std::lock_guard<std::mutex> lock(NameMu());
    name = TraceName();
  }
  // If logs/ cannot be made, the line is dropped silently.
  if (EnsureHomeDir("logs") == 0) AppendToFile(HomeFile("logs/" + name), line);
}

// Level 0 is every line of dlog; dlvl lines need a level set_dlvl admits.
void TraceIfAdmitted(uint32_t level, const char* format, va_list args) {
  // With g_level at 2, dlvl(3) is dropped and dlvl(2) is written; dlog uses level 0 and so always
  // passes once the trace is on.
  if (!g_on || !format || level > g_level) return;
  // Formatting or file errors never reach the caller.
  try {
    WriteTraceLine(format, args);
  } catch (...) {
  }
}

}  // namespace

void ResetTrace() {
  g_on = false;
  g_level = 0;
  std::lock_guard<std::mutex> lock(NameMu());
  TraceName() = kDefaultTraceName;
}

}  // namespace stz::qncom

using namespace stz::qncom;

void dlog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  TraceIfAdmitted(0, format, args);
  va_end(args);
}

void dlvl(uint32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  TraceIfAdmitted(level, format, args);
  va_end(args);
}

void set_dlvl(uint32_t level) { g_level = level; }

void set_dlog_name_ext(const char* file_name, const char* ext, const char* default_name) {
  try {
    // Example: "C:\x\run.cfg" with ext ".log" gives base "run.cfg", then e "log", then the name
    // "run.log".
    std::string base = BaseName(file_name);
    if (base.empty()) base = BaseName(default_name);
    std::string e = BaseName(ext);
    size_t first = e.find_first_not_of('.');  // ".log" and ".." alike
    e = first == std::string::npos ? "" : e.substr(first);
    if (!e.empty()) {
      size_t dot = base.rfind('.');
      // A dot at position 0 is kept, so ".hidden" becomes ".hidden.log" rather than ".log".
      if (dot != std::string::npos && dot > 0) base.resize(dot);
      if (!base.empty()) base += "." + e;
    }
    // "." or ".." would name a directory rather than a file.
    if (base.empty() || base == "." || base == "..") base = kDefaultTraceName;
    std::lock_guard<std::mutex> lock(NameMu());
    TraceName() = base;
  } catch (...) {
  }
}

void dlog_on_off(uint32_t on) { g_on = on != 0; }
