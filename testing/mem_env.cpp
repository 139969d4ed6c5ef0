/*
 * An in-memory file system and clock for tests, layered over a base environment. Each path is
 * normalised to an absolute, slash-separated key in an ordered map of shared nodes, so a folder's
 * contents are the keys that follow its path plus "/". One mutex guards the map, every node and
 * the clock, and open files take the same mutex. An open file holds its node by shared pointer, so
 * it stays usable after the file is deleted or renamed. The clock starts at the base's Unix time
 * and moves only through SleepMs and SetNow, and file times are whole seconds of it.
 */
#include "testing/mem_env.h"

#include <algorithm>

#include "platform/os/path.h"

namespace stz::testing {

using platform::DirEntry;
using platform::FileOpen;
using platform::FileOptions;
using platform::FileShare;

// One file or folder. Folders keep no list of children, because the map's keys give them.
struct MemEnv::Node {
  bool is_dir = false;
  std::string data;
  int64_t mtime = 0;
  int64_t created = 0;  // the clock when the node was made: a birth time
  uint32_t mode = 0;
  int shared = 0;          // open handles that share with readers
  bool exclusive = false;  // an open handle that shares with nobody
};

namespace {

// "/a//b/./c/" -> "/a/b/c"; relative paths start at "/". Separators are the
// system's ('\\' too on Windows).
std::string Normal(const std::string& path) {
  std::vector<std::string> parts;
  // The loop runs until i passes the end, so the last part is taken too; e.g. "/a/../b" leaves the
  // parts [b], and a ".." at the root is dropped.
  for (size_t i = 0; i <= path.size();) {
    size_t j = i;
    while (j < path.size() && !platform::IsPathSeparator(path[j])) ++j;
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// The input is normalised, so it holds a slash; for "/" the result is empty.
std::string BaseName(const std::string& normal) { return normal.substr(normal.rfind('/') + 1); }

// The prefix of every path below a folder.
std::string Below(const std::string& dir) { return dir == "/" ? "/" : dir + "/"; }

}  // namespace

// A handle on one node. A readable handle only reads and any other only writes, and closing it
// gives back its sharing slot on the node.
class MemEnv::MemFile final : public platform::File {
 public:
  MemFile(MemEnv* env, std::shared_ptr<Node> node, bool readable, bool append, bool exclusive)
      : env_(env), node_(std::move(node)), readable_(readable), append_(append), exclusive_(exclusive) {}
  ~MemFile() override { Close(); }

  bool Size(uint64_t* size, uint32_t* err) override {
    std::lock_guard<std::mutex> lock(env_->mu_);
    if (!node_) {
      if (err) *err = platform::kErrInvalidHandle;
      return false;
    }
    *size = node_->data.size();
    return true;
  }

  uint32_t Read(void* buf, size_t n, size_t* got) override {
    std::lock_guard<std::mutex> lock(env_->mu_);
    *got = 0;
    if (!node_ || !readable_) return platform::kErrInvalidHandle;
    // At or past the end, *got stays 0 and 0 is returned, so end of file is not an error.
    if (pos_ < node_->data.size()) {
      *got = std::min(n, node_->data.size() - pos_);
      node_->data.copy(static_cast<char*>(buf), *got, pos_);
      pos_ += *got;
    }
    return 0;
  }

  uint32_t Write(const void* buf, size_t n, size_t* put) override {
    std::lock_guard<std::mutex> lock(env_->mu_);
    *put = 0;
    if (!node_ || readable_) return platform::kErrInvalidHandle;
    if (append_) pos_ = node_->data.size();
    // The data grows to pos_ + n before the replace; e.g. writing 10 bytes at 0 over 4 existing
    // bytes resizes to 10, then replaces all 10.
    if (node_->data.size() < pos_ + n) node_->data.resize(pos_ + n);
    node_->data.replace(pos_, n, static_cast<const char*>(buf), n);
    pos_ += n;
    *put = n;
    // The write time is the environment's clock in whole seconds.
    node_->mtime = env_->now_micros_ / 1000000;
    return 0;
  }

  uint32_t Close() override {
    std::lock_guard<std::mutex> lock(env_->mu_);
    // The destructor calls Close again after an explicit close, and the null node makes that
    // second call do nothing.
    if (!node_) return 0;
    if (exclusive_)
      node_->exclusive = false;
    else
      --node_->shared;
    node_.reset();
    return 0;
  }

 private:
  MemEnv* env_;
  std::shared_ptr<Node> node_;  // null once closed; a deleted file lives on while open
  bool readable_, append_, exclusive_;
  size_t pos_ = 0;
};

// The clock starts at the base's current Unix time in microseconds. The root folder is created
// here and exists from the start.
MemEnv::MemEnv(platform::Env* base) : EnvWrapper(base), now_micros_(base->NowUnix() * 1000000) {
  auto root = std::make_shared<Node>();
  root->is_dir = true;
  root->mode = 0755;
  nodes_["/"] = root;
}

MemEnv::~MemEnv() = default;

// Callers hold mu_; the result is null when the path has no node.
std::shared_ptr<MemEnv::Node> MemEnv::FindLocked(const std::string& path) const {
  auto it = nodes_.find(path);
  return it == nodes_.end() ? nullptr : it->second;
}

uint32_t MemEnv::ParentLocked(const std::string& path) const {
  // As the system walks the path: a missing folder is 2, a file in the way 3.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::shared_ptr<Node> n = FindLocked(path.substr(0, slash));
    if (!n) return platform::kErrNotFound;
    if (!n->is_dir) return platform::kErrPathNotFound;
  }
  return 0;
}

uint32_t MemEnv::OpenFile(const std::string& path, const FileOptions& opt,
                          std::unique_ptr<platform::File>* out) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string p = Normal(path);
  if (uint32_t err = ParentLocked(p)) return err;
  std::shared_ptr<Node> node = FindLocked(p);
  // An existing node fails kCreateNew, a folder cannot be opened as a file, and only kReadExisting
  // needs the file to exist already.
  if (node && opt.open == FileOpen::kCreateNew) return platform::kErrFileExists;
  if (node && node->is_dir) return platform::kErrAccessDenied;
  if (!node && opt.open == FileOpen::kReadExisting) return platform::kErrNotFound;
  // A new file takes the requested permission bits and the current clock for both its times.
  if (!node) {
    node = std::make_shared<Node>();
    node->mode = opt.mode & 0777;
    node->mtime = node->created = now_micros_ / 1000000;
    nodes_[p] = node;
  }
  // Sharing as the POSIX Env's advisory locks: writers and "no sharing"
  // hold the file alone, readers share it.
  const bool exclusive = opt.share == FileShare::kNone || opt.open != FileOpen::kReadExisting;
  // e.g. a reader fails while a writer holds the file, and a writer fails while any reader holds
  // it.
  if (node->exclusive || (exclusive && node->shared > 0)) return platform::kErrSharingViolation;
  if (exclusive)
    node->exclusive = true;
  else
    ++node->shared;
  // Truncation happens only after the sharing check has passed.
  if (opt.open == FileOpen::kCreateAlways) {
    node->data.clear();
    node->mtime = now_micros_ / 1000000;
  }
  // Only kReadExisting handles read; every other mode writes, and only kAppendAlways moves to the
  // end before each write.
  out->reset(new MemFile(this, node, opt.open == FileOpen::kReadExisting, opt.open == FileOpen::kAppendAlways,
                         exclusive));
  return 0;
}

uint32_t MemEnv::DeleteFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string p = Normal(path);
  if (uint32_t err = ParentLocked(p)) return err;
  std::shared_ptr<Node> node = FindLocked(p);
  if (!node) return platform::kErrNotFound;
  if (node->is_dir) return platform::kErrAccessDenied;
  // The node leaves the map, but an open handle keeps it alive and still returns its sharing slot
  // when it closes.
  nodes_.erase(p);
  return 0;
}

// Callers have checked that from exists and that to is free. Descendants are collected first and
// then reinserted under the new prefix, e.g. moving "/a" to "/b" turns "/a/x" into "/b/x".
void MemEnv::MoveLocked(const std::string& from, const std::string& to) {
  // A folder moves with everything below it.
  std::vector<std::pair<std::string, std::shared_ptr<Node>>> moved;
  const std::string below = Below(from);
  auto it = nodes_.lower_bound(below);
  while (it != nodes_.end() && it->first.starts_with(below)) {
    moved.emplace_back(Below(to) + it->first.substr(below.size()), it->second);
    it = nodes_.erase(it);
  }
  std::shared_ptr<Node> node = nodes_[from];
  nodes_.erase(from);
  nodes_[to] = node;
  for (auto& [path, n] : moved) nodes_[path] = n;
}

uint32_t MemEnv::RenameNoReplace(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string f = Normal(from), t = Normal(to);
  if (uint32_t err = ParentLocked(f)) return err;
  std::shared_ptr<Node> src = FindLocked(f);
  if (!src) return platform::kErrNotFound;
  if (uint32_t err = ParentLocked(t)) return err;
  if (FindLocked(t)) return platform::kErrAlreadyExists;
  // A folder cannot move into its own subtree, e.g. "/a" to "/a/b".
  if (src->is_dir && t.starts_with(Below(f))) return platform::kErrInvalidParameter;
  MoveLocked(f, t);
  return 0;
}

uint32_t MemEnv::RenameReplace(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string f = Normal(from), t = Normal(to);
  if (uint32_t err = ParentLocked(f)) return err;
  std::shared_ptr<Node> src = FindLocked(f);
  if (!src) return platform::kErrNotFound;
  if (uint32_t err = ParentLocked(t)) return err;
  // Renaming a path onto itself succeeds with no change once both parents check out.
  if (f == t) return 0;
  if (src->is_dir && t.starts_with(Below(f))) return platform::kErrInvalidParameter;
  // A file cannot replace a folder, a folder cannot replace a file, and a folder can replace only
  // an empty folder.
  if (std::shared_ptr<Node> dst = FindLocked(t)) {
    if (!src->is_dir && dst->is_dir) return platform::kErrAccessDenied;
    if (src->is_dir && !dst->is_dir) return platform::kErrPathNotFound;
    auto child = nodes_.lower_bound(Below(t));
    // The first key at or after "<t>/" shows whether the target folder has any child.
    if (dst->is_dir && child != nodes_.end() && child->first.starts_with(Below(t))) return platform::kErrDirNotEmpty;
    nodes_.erase(t);
  }
  MoveLocked(f, t);
  return 0;
}

uint32_t MemEnv::CreateDirLocked(const std::string& p, uint32_t mode) {
  // Every parent error becomes path-not-found here, whatever ParentLocked returned.
  if (ParentLocked(p)) return platform::kErrPathNotFound;
  if (FindLocked(p)) return platform::kErrAlreadyExists;
  auto node = std::make_shared<Node>();
  node->is_dir = true;
  node->mode = mode & 0777;
  node->mtime = node->created = now_micros_ / 1000000;
  nodes_[p] = node;
  return 0;
}

uint32_t MemEnv::CreateDir(const std::string& path, uint32_t mode) {
  std::lock_guard<std::mutex> lock(mu_);
  return CreateDirLocked(Normal(path), mode);
}

uint32_t MemEnv::CreateDirs(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string p = Normal(path);
  // Walks each prefix and then the whole path: for "/a/b", "/a" and then "/a/b". Missing folders
  // are made with mode 0700, existing ones are kept, and a file in the way stops the walk with
  // path-not-found.
  for (size_t slash = p.find('/', 1);; slash = p.find('/', slash + 1)) {
    const std::string part = p.substr(0, slash);
    std::shared_ptr<Node> n = FindLocked(part);
    if (n && !n->is_dir) return platform::kErrPathNotFound;
    if (!n && part != "/") CreateDirLocked(part, 0700);
    if (slash == std::string::npos) return 0;
  }
}

bool MemEnv::DirExists(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  std::shared_ptr<Node> n = FindLocked(Normal(path));
  return n && n->is_dir;
}

bool MemEnv::FileExists(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  std::shared_ptr<Node> n = FindLocked(Normal(path));
  return n && !n->is_dir;
}

uint32_t MemEnv::Stat(const std::string& path, DirEntry* out) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string p = Normal(path);
  if (uint32_t err = ParentLocked(p)) return err;
  std::shared_ptr<Node> n = FindLocked(p);
  if (!n) return platform::kErrNotFound;
  out->name = BaseName(p);
  out->is_dir = n->is_dir;
  out->size = n->is_dir ? 0 : n->data.size();
  out->mtime_unix = n->mtime;
  // The nanosecond time has only whole-second precision, e.g. an mtime of 5 gives 5000000000.
  out->mtime_ns = n->mtime * 1000000000;
  out->created_unix = n->created;
  out->mode = n->mode;
  return 0;
}

uint32_t MemEnv::ListDir(const std::string& dir, const std::string& pattern, std::vector<DirEntry>* out) {
  std::lock_guard<std::mutex> lock(mu_);
  out->clear();
  const std::string d = Normal(dir);
  std::shared_ptr<Node> n = FindLocked(d);
  // A broken parent, a missing path or a file all give path-not-found.
  if (ParentLocked(d) || !n || !n->is_dir) return platform::kErrPathNotFound;
  const std::string below = Below(d);
  for (auto it = nodes_.lower_bound(below); it != nodes_.end() && it->first.starts_with(below); ++it) {
    const std::string name = it->first.substr(below.size());
    // Only direct children are listed: an empty name is the folder itself, and a name with a
    // further slash is a deeper entry.
    if (name.empty() || name.find('/') != std::string::npos || !platform::WildcardMatch(pattern, name)) continue;
    DirEntry e;
    e.name = name;
    e.is_dir = it->second->is_dir;
    e.size = e.is_dir ? 0 : it->second->data.size();
    e.mtime_unix = it->second->mtime;
    e.created_unix = it->second->created;
    e.mode = it->second->mode;
    out->push_back(std::move(e));
  }
  std::sort(out->begin(), out->end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return 0;
}

// Never blocks; it only moves the clock, e.g. SleepMs(1500) adds 1500000 microseconds.
void MemEnv::SleepMs(uint32_t ms) {
  std::lock_guard<std::mutex> lock(mu_);
  now_micros_ += static_cast<int64_t>(ms) * 1000;
}

int64_t MemEnv::NowUnix() {
  std::lock_guard<std::mutex> lock(mu_);
  return now_micros_ / 1000000;
}

int64_t MemEnv::NowMicros() {
  std::lock_guard<std::mutex> lock(mu_);
  return now_micros_;
}

void MemEnv::SetNow(int64_t unix_time) {
  std::lock_guard<std::mutex> lock(mu_);
  // The clock is set to a whole second, so any microseconds are dropped.
  now_micros_ = unix_time * 1000000;
}

uint32_t MemEnv::SetMtime(const std::string& path, int64_t unix_time) {
  std::lock_guard<std::mutex> lock(mu_);
  std::shared_ptr<Node> n = FindLocked(Normal(path));
  if (!n) return platform::kErrNotFound;
  // Only the modification time changes; the creation time stays as it was.
  n->mtime = unix_time;
  return 0;
}

}  // namespace stz::testing
