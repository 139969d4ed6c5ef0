/*
 * Runs a worker loop that deletes aged queue files from the Sent and Trash folders. CleanupQueue
 * repeats Cycle until ReadStop reports a stop. Cycle reads "CleanupTime" (minutes) and
 * "INITmeslifetime" (days), cleans both folders, then calls WaitInterval. WaitInterval rereads
 * "CleanupTime" while it waits. An exception from a cycle is caught, and the loop pauses before
 * trying again.
 */
#include "maintenance/cleanup.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "pipeline/worker_start.h"
#include "platform/os/env.h"
#include "platform/os/path.h"
#include "platform/qncom/dlog.h"
#include "zudovi/config.h"
#include "zudovi/frame.h"

namespace stz::maintenance {
namespace {

using platform::env;

// One-second steps between rereads of "CleanupTime" during a wait.
constexpr uint32_t kRereadSteps = 60;

// The configuration's DWORD of that name; false when missing or unreadable.
bool ReadDword(const char* name, uint32_t* value) { return SLN_ConfReadDWORD(Config(), name, value) == 0; }

// Local calendar text of a Unix time, as ctime gives it without the line end.
std::string CalendarText(int64_t unix_time) {
  const time_t t = static_cast<time_t>(unix_time);
  struct tm lt = {};
  char text[64] = "?";
  // If localtime_r fails, the text stays "?".
  if (localtime_r(&t, &lt)) std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &lt);
  return text;
}

void Cycle() {
  uint32_t minutes = 0;
  // A zero or missing interval means idle for kIdleSeconds; the caller's loop then reads it again.
  if (!ReadDword("CleanupTime", &minutes) || minutes == 0) {
    PauseSeconds(kIdleSeconds);
    return;
  }
  uint32_t days = kDefaultLifetimeDays;
  // A failed read may have changed days, so it is set back.
  if (!ReadDword("INITmeslifetime", &days)) {
    days = kDefaultLifetimeDays;
    Console("Using default message lifetime %u days.\n", days);
  }
  dlog("mes_lifetime(days): %ld", static_cast<long>(days));
  const int64_t lifetime = LifetimeSeconds(days);
  const GwParams params = ConfigSnapshot();
  CleanFolder(lifetime, params.mail_sent);
  CleanFolder(lifetime, params.mail_trash);
  // 64-bit product: 30 minutes gives 1800 seconds without any risk of wrap.
  WaitInterval(static_cast<uint64_t>(minutes) * 60);
}

}  // namespace

// 5 days give 432000 seconds; 40000 days clamp to 36500, giving 3153600000, which exceeds int32.
int64_t LifetimeSeconds(uint32_t days) { return static_cast<int64_t>(std::min(days, kMaxLifetimeDays)) * 86400; }

void DeleteIfOld(int64_t now, int64_t created, int64_t lifetime, const std::string& folder,
                 const std::string& name) {
  dlog("DeleteIfOld: Enter; current time: %s, file creation time: %s", CalendarText(now).c_str(),
       CalendarText(created).c_str());
  // Strict comparison: a file exactly lifetime seconds old is kept.
  if (now - created > lifetime) {
    const std::string path = platform::JoinPath(folder, name);
    dlog("Deleting file:%s", path.c_str());
    ConsoleFileAction("Deleting file", path.c_str());
    env()->DeleteFile(path);
  }
  // Events are flushed after every file, whether or not it was deleted.
  SLN_SetEventMode(2);
  SLN_FlushEvents(0, 1);
  dlog("DeleteIfOld: Exit");
}

void CleanFolder(int64_t lifetime, const std::string& folder) {
  dlog("Enter %s", "CleanFolder");
  std::vector<platform::DirEntry> files;
  if (!folder.empty() && env()->ListDir(folder, kQueuePattern, &files) == 0) {
    for (size_t i = 0; i < files.size(); ++i) {
      // The stop is checked before every file but the first.
      if (i > 0 && ReadStop() != 0) break;
      if (files[i].is_dir) continue;
      DeleteIfOld(env()->NowUnix(), files[i].created_unix, lifetime, folder, files[i].name);
    }
  }
  dlog("Exit %s", "CleanFolder");
}

void WaitInterval(uint64_t interval_seconds) {
  for (uint64_t step = 0; step < interval_seconds && ReadStop() == 0; ++step) {
    uint32_t minutes = 0;
    // At step 120, a value of 1 minute sets the interval to 60 and returns at once; a value of 0
    // also ends the wait; a failed read keeps the old interval.
    if (step % kRereadSteps == 0 && ReadDword("CleanupTime", &minutes)) {
      interval_seconds = static_cast<uint64_t>(minutes) * 60;
      if (step >= interval_seconds) return;
    }
    env()->SleepMs(1000);
  }
}

void CleanupQueue() {
  CountThreadStarted();
  Console("Entered CleanupQueue\n");
  BeginServiceThread();
  while (ReadStop() == 0) {
    try {
      Cycle();
    } catch (...) {
      // Only memory can run out here; the next cycle tries again.
      dlog("CleanupQueue: cycle failed");
      PauseSeconds(kIdleSeconds);
    }
  }
  EndServiceThread();
  Console("Exiting CleanupQueue\n");
  CountThreadEnded();
}

int32_t StartCleanup(uint32_t* thread) {
  return pipeline::StartWorker(CleanupQueue, "ZUDOVI_StartCleanup", thread);
}

}  // namespace stz::maintenance
