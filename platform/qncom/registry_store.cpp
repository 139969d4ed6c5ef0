/*
 * Keeps one process-wide cached RegistryModel of registry.reg in the state folder, guarded by mu_.
 * Get and Snapshot refresh the cache from the file's size and mtime, rereading and parsing only
 * when needed. Put takes a lock file, rereads and parses the file as it now is, applies the
 * change, writes the result and adopts it as the cache. Parse issues become events, at most a
 * fixed number per file.
 */
#include "platform/qncom/registry_store.h"

#include <memory>

#include "platform/os/env.h"
#include "platform/qncom/event_sink.h"
#include "platform/qncom/qncom.h"
#include "platform/qncom/state_files.h"

namespace stz::qncom {
namespace {

using platform::env;

constexpr uint32_t kEventWords = 0xE0020011;
constexpr int kLockWaitMs = 10000;

// The lock file beside the registry, held exclusively for one change.
class WriteLock {
 public:
  // Retries every 2 ms while the file is held elsewhere, for about 10 seconds of sleeps; any other
  // result, success included, is returned at once.
  uint32_t Acquire(const std::string& path) {
    platform::FileOptions opt;
    opt.open = platform::FileOpen::kAppendAlways;
    opt.share = platform::FileShare::kNone;
    uint32_t err = 0;
    for (int waited = 0; waited <= kLockWaitMs; waited += 2) {
      err = env()->OpenFile(path, opt, &file_);
      if (err != platform::kErrSharingViolation) return err;
      env()->SleepMs(2);
    }
    return err;
  }
  // Closing the file releases the lock, so the lock lasts until UpdateLocked returns, early error
  // returns included.
  ~WriteLock() {
    if (file_) file_->Close();
  }

 private:
  std::unique_ptr<platform::File> file_;
};

// A file of many bad or repeated lines gives the first few events and a
// count, not one event (and one write of the event log) per line.
constexpr size_t kMaxIssueEvents = 20;

// Example: 25 issues give 20 line events and then one event saying 5 more lines.
void ReportIssues(const std::string& path, const std::vector<ParseIssue>& issues) {
  for (size_t n = 0; n < issues.size() && n < kMaxIssueEvents; ++n) {
    WriteEventNow(1, kEventWords,
                  {"Registry file " + path + ", line " + std::to_string(issues[n].line) +
                   (issues[n].repeated ? ": " : " skipped: ") + issues[n].reason});
  }
  if (issues.size() > kMaxIssueEvents) {
    WriteEventNow(1, kEventWords,
                  {"Registry file " + path + ": " + std::to_string(issues.size() - kMaxIssueEvents) +
                   " more lines skipped or repeated"});
  }
}

}  // namespace

RegistryStore& RegistryStore::Instance() {
  static RegistryStore* store = new RegistryStore();  // never destroyed: used by thread exits
  return *store;
}

void RegistryStore::Reset() {
  std::lock_guard<std::mutex> lock(mu_);
  valid_ = false;
  raw_.clear();
  model_ = RegistryModel();
}

// The size and mtime come from a stat made here, after the bytes were read or written;
// RefreshLocked compares against them.
void RegistryStore::Adopt(const std::string& path, std::string raw, RegistryModel model) {
  platform::DirEntry st;
  exists_ = env()->Stat(path, &st) == 0;
  size_ = exists_ ? st.size : 0;
  mtime_ = exists_ ? st.mtime_unix : 0;
  loaded_at_ = env()->NowUnix();
  raw_ = std::move(raw);
  model_ = std::move(model);
  path_ = path;
  valid_ = true;
}

uint32_t RegistryStore::RefreshLocked(const std::string& path) {
  platform::DirEntry st;
  uint32_t err = env()->Stat(path, &st);
  if (err == platform::kErrNotFound || err == platform::kErrPathNotFound) {
    // A missing file becomes an empty model; it is adopted only once, so further calls with no
    // file do no work.
    if (!valid_ || path_ != path || exists_) Adopt(path, "", RegistryModel());
    return 0;
  }
  if (err) return err;
  const bool same_stat = valid_ && path_ == path && exists_ && st.size == size_ && st.mtime_unix == mtime_;
  // A change within the second the copy was read leaves size and mtime
  // alike; only then are the bytes compared.
  const bool racy = mtime_ + 1 >= loaded_at_;
  if (same_stat && !racy) return 0;
  std::string raw;
  if (uint32_t rerr = ReadWholeFile(path, &raw)) return rerr;
  if (same_stat && raw == raw_) {
    // Equal bytes only move loaded_at_ forward, so once more than a second has passed since mtime
    // the stat alone is trusted.
    loaded_at_ = env()->NowUnix();
    return 0;
  }
  std::vector<ParseIssue> issues;
  RegistryModel model = RegistryModel::Parse(raw, &issues);
  Adopt(path, std::move(raw), std::move(model));
  ReportIssues(path, issues);
  return 0;
}

uint32_t RegistryStore::Get(std::string_view key, std::string_view name, RegValue* out) {
  std::lock_guard<std::mutex> lock(mu_);
  // The path is rebuilt on each call because the state folder can change, and RefreshLocked
  // compares it with path_.
  if (uint32_t err = RefreshLocked(HomeFile("registry.reg"))) return err;
  const RegValue* v = model_.Find(key, name);
  if (!v) return platform::kErrNotFound;
  *out = *v;
  return 0;
}

uint32_t RegistryStore::Snapshot(RegistryModel* out) {
  std::lock_guard<std::mutex> lock(mu_);
  if (uint32_t err = RefreshLocked(HomeFile("registry.reg"))) return err;
  *out = model_;
  return 0;
}

// Callers must hold mu_; Put does so for the whole file update.
uint32_t RegistryStore::UpdateLocked(const std::function<void(RegistryModel&)>& change) {
  if (uint32_t err = EnsureHome()) return err;
  const std::string path = HomeFile("registry.reg");
  WriteLock file_lock;
  if (uint32_t err = file_lock.Acquire(path + ".lock")) return err;
  // Apply the change to the file as another process may have left it.
  std::string raw;
  uint32_t err = ReadWholeFile(path, &raw);
  // A missing file parses as empty text, so the first Put creates the registry.
  if (err && err != platform::kErrNotFound) return err;
  std::vector<ParseIssue> issues;
  RegistryModel model = RegistryModel::Parse(raw, &issues);
  // Issues are reported only when the file differs from the cached copy, so repeated Puts do not
  // log the same bad lines each time.
  if (!(valid_ && path_ == path && raw == raw_)) ReportIssues(path, issues);
  change(model);
  std::string text = model.Serialize();
  if ((err = WriteFileReplacing(path, text))) return err;
  Adopt(path, std::move(text), std::move(model));
  return 0;
}

uint32_t RegistryStore::Put(std::string_view key, const RegValue& value) {
  std::lock_guard<std::mutex> lock(mu_);
  return UpdateLocked([&](RegistryModel& m) { m.Set(key, value); });
}

}  // namespace stz::qncom
