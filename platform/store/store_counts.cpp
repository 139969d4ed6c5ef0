/*
 * Opens an existing store read-only and reads six entry counts with one statement, so status
 * displays get numbers that agree without creating or changing the file.
 */
#include "platform/store/store_counts.h"

#include <memory>

#include "platform/os/env.h"
#include "platform/store/sqlite_db.h"
#include "platform/store/store_api.h"

namespace stz::store {
namespace {

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

}  // namespace

uint32_t CountStore(const std::string& path, StoreCounts* out, std::string* error) {
  // Checked first because a read-only open of a missing file fails, which would be reported as
  // kStoreError instead of kStoreNotFound.
  if (!platform::env()->FileExists(path)) return kStoreNotFound;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  // Takes the handle before rc is checked, so it is closed on every return, including a failed
  // open that still produced a handle.
  std::unique_ptr<sqlite3, CloseDb> db(raw);
  if (rc != SQLITE_OK) {
    *error = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    return kStoreError;
  }
  // Waits up to kBusyTimeoutMs for writers' locks instead of failing at once with SQLITE_BUSY.
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  // One statement reads one snapshot: the counts agree with each other
  // while workers move entries between the tables.
  Stmt s(raw,
         "SELECT (SELECT count(*) FROM outbox), (SELECT count(*) FROM outbox WHERE taken_by <> 0), "
         "(SELECT count(*) FROM sent), (SELECT count(*) FROM sent WHERE outcome <> 0), "
         "(SELECT count(*) FROM sent WHERE ticket_at <> 0), (SELECT count(*) FROM received)");
  if (!s.ok() || s.Step() != SQLITE_ROW) {
    *error = sqlite3_errmsg(raw);
    return kStoreError;
  }
  *out = StoreCounts{s.Int(0), s.Int(1), s.Int(2), s.Int(3), s.Int(4), s.Int(5)};
  return 0;
}

}  // namespace stz::store
