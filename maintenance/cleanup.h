// The cleanup worker: deletes old queue files from the Sent and Trash
// folders. File ages are creation ages as Env gives them (the birth time
// where the file system keeps one, else the last write; queue files are
// written once, so both mean the same).
#pragma once

#include <cstdint>
#include <string>

namespace stz::maintenance {

// Only names of the form ZUDOVI_SaveFile makes; its ".tmp" file never matches.
constexpr const char* kQueuePattern = "*-*-*-*-*-*.eml";
constexpr uint32_t kDefaultLifetimeDays = 5;
// Longer lifetimes are taken as this one; with the 64-bit product no
// configured value can wrap into "delete everything".
constexpr uint32_t kMaxLifetimeDays = 36500;
// Wait between two looks at a "CleanupTime" of 0 or missing.
constexpr uint32_t kIdleSeconds = 60;

// days x 86400, the days clamped to kMaxLifetimeDays.
int64_t LifetimeSeconds(uint32_t days);

// Deletes folder/name when now - created (seconds since 1970) exceeds the
// lifetime; a file exactly as old stays. A failed delete is ignored: the
// next cycle tries again.
void DeleteIfOld(int64_t now, int64_t created, int64_t lifetime, const std::string& folder,
                 const std::string& name);

// DeleteIfOld on every queue file of folder, in name order; a stop ends the
// listing after the current file. A folder that cannot be listed (or none
// configured) is skipped.
void CleanFolder(int64_t lifetime, const std::string& folder);

// Waits interval_seconds in one-second steps, left at a stop. At step 0 and
// every 60th step a "CleanupTime" that reads and differs takes over at once.
void WaitInterval(uint64_t interval_seconds);

// The thread routine: cleans Sent and Trash every "CleanupTime" minutes
// until the stop counter is raised. Does not raise it when it ends.
void CleanupQueue();

// Starts CleanupQueue on its own thread; 0 or kStatusFailed (reported).
int32_t StartCleanup(uint32_t* thread);

}  // namespace stz::maintenance
