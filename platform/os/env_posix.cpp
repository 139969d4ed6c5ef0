// The POSIX implementation of Env.
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/os/env.h"

namespace stz::platform {
namespace {

// Reads errno, so it must run before anything else can change it, as each caller here ensures.
uint32_t LastError() { return WinErrorFromErrno(errno); }

// Owns one file descriptor; fd_ of -1 marks it closed.
class PosixFile final : public File {
 public:
  PosixFile(int fd, bool write_through) : fd_(fd), write_through_(write_through) {}
  // The destructor discards the status of Close; call Close() directly to see flush or close
  // errors.
  ~PosixFile() override { Close(); }

  bool Size(uint64_t* size, uint32_t* err) override {
    struct stat st;
    if (fstat(fd_, &st) != 0) {
      if (err) *err = LastError();
      return false;
    }
    *size = static_cast<uint64_t>(st.st_size);
    return true;
  }

  // Loops until n bytes are read or the file ends, so a short count means the end was reached.
  // EINTR is retried, and on error *got still reports the bytes already read.
  uint32_t Read(void* buf, size_t n, size_t* got) override {
    size_t total = 0;
    while (total < n) {
      ssize_t r = ::read(fd_, static_cast<char*>(buf) + total, n - total);
      if (r < 0) {
        if (errno == EINTR) continue;
        *got = total;
        return LastError();
      }
      if (r == 0) break;
      total += static_cast<size_t>(r);
    }
    *got = total;
    return 0;
  }

  // Repeats partial writes until all n bytes are out. With write_through, the fsync follows the
  // whole buffer, so if fsync fails *put already holds n.
  uint32_t Write(const void* buf, size_t n, size_t* put) override {
    size_t total = 0;
    while (total < n) {
      ssize_t r = ::write(fd_, static_cast<const char*>(buf) + total, n - total);
      if (r < 0) {
        if (errno == EINTR) continue;
        *put = total;
        return LastError();
      }
      total += static_cast<size_t>(r);
    }
    *put = total;
    if (write_through_ && ::fsync(fd_) != 0) return LastError();
    return 0;
  }

  // Can be called twice: the first call sets fd_ to -1, and a second call returns 0.
  uint32_t Close() override {
    if (fd_ < 0) return 0;
    uint32_t err = 0;
    // An fsync error is reported in preference to a close error, and the descriptor is closed
    // either way.
    if (write_through_ && ::fsync(fd_) != 0) err = LastError();
    if (::close(fd_) != 0 && !err) err = LastError();
    fd_ = -1;
    return err;
  }

 private:
  int fd_;
  bool write_through_;
};

// Splits a command line on blanks; double quotes group words.
std::vector<std::string> SplitCommand(const std::string& cmd) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, have = false;
  // Quotes toggle grouping and are not copied, and a pair of quotes alone still makes an empty
  // word. Example: a "b c"  d gives a, b c and d.
  for (char c : cmd) {
    if (c == '"') {
      quoted = !quoted;
      have = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (have) out.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (have) out.push_back(cur);
  return out;
}

class PosixEnvImpl final : public Env {
 public:
  uint32_t OpenFile(const std::string& path, const FileOptions& opt,
                    std::unique_ptr<File>* out) override {
    // O_CLOEXEC keeps these descriptors out of processes started by SpawnDetached.
    int flags = O_CLOEXEC;
    switch (opt.open) {
      case FileOpen::kReadExisting: flags |= O_RDONLY; break;
      case FileOpen::kCreateAlways: flags |= O_WRONLY | O_CREAT; break;  // truncated after locking
      case FileOpen::kCreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
      case FileOpen::kAppendAlways: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    }
    // opt.mode only matters when O_CREAT creates the file, and the process umask reduces it
    // further.
    int fd = ::open(path.c_str(), flags, opt.mode);
    // Only kCreateNew sets O_EXCL, so EEXIST here is reported as 80, while CreateDir and the
    // renames report 183.
    if (fd < 0) return errno == EEXIST ? kErrFileExists : LastError();
    struct stat st;
    // open() succeeds on a directory opened read-only, so a directory is refused here as access
    // denied.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return kErrAccessDenied;
    }
    // Windows sharing modes as advisory locks: "no sharing" is exclusive,
    // sharing with readers is shared; a conflict is a sharing violation.
    int lock = opt.share == FileShare::kNone ? LOCK_EX : LOCK_SH;
    // Any writing mode takes an exclusive lock even when readers may share, so two writers never
    // hold a file at once; readers opened with kRead share their lock.
    if (opt.open != FileOpen::kReadExisting && opt.share != FileShare::kNone) lock = LOCK_EX;
    // LOCK_NB makes a lock that is already held fail at once instead of waiting.
    if (::flock(fd, lock | LOCK_NB) != 0) {
      uint32_t err = (errno == EWOULDBLOCK) ? kErrSharingViolation : LastError();
      ::close(fd);
      return err;
    }
    // Truncating only after the lock is held keeps an open that loses the lock race from emptying
    // a file another holder is using.
    if (opt.open == FileOpen::kCreateAlways && ::ftruncate(fd, 0) != 0) {
      uint32_t err = LastError();
      ::close(fd);
      return err;
    }
    out->reset(new PosixFile(fd, opt.write_through));
    return 0;
  }

  uint32_t DeleteFile(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 ? 0 : LastError();
  }

  // Both paths refuse an existing target with 183; other failures are mapped from errno.
  uint32_t RenameNoReplace(const std::string& from, const std::string& to) override {
    // renameat2(RENAME_NOREPLACE) where the file system has it; a hard
    // link and unlink elsewhere. Both refuse an existing target atomically.
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1u /*RENAME_NOREPLACE*/) == 0) {
      SyncFolders(from, to);
      return 0;
    }
    // EINVAL and ENOSYS mean the flag or the call is unsupported, so only those fall back to link
    // and unlink; between the two calls both names exist.
    if (errno != EINVAL && errno != ENOSYS) return errno == EEXIST ? kErrAlreadyExists : LastError();
    if (::link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? kErrAlreadyExists : LastError();
    ::unlink(from.c_str());
    SyncFolders(from, to);
    return 0;
  }

  static std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // Examples: a/b gives a, /x gives /, and a bare name gives the current folder.
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  }
  static void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure to open or sync the folder is ignored, since the rename has already happened.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
  }
  // The new name is written to disk with its folder (and a move's old
  // folder with it), so that a file given its final name survives a power
  // loss under that name, in one folder only. Best effort: the rename
  // itself has happened and is not undone.
  static void SyncFolders(const std::string& from, const std::string& to) {
    const std::string target = FolderOf(to), source = FolderOf(from);
    SyncFolder(target);
    // A rename within one folder syncs that folder once.
    if (source != target) SyncFolder(source);
  }

  uint32_t RenameReplace(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : LastError();
  }

  uint32_t CreateDir(const std::string& path, uint32_t mode) override {
    if (::mkdir(path.c_str(), mode) == 0) return 0;
    // EEXIST gives 183, and a missing parent folder gives 3.
    return errno == EEXIST ? kErrAlreadyExists : (errno == ENOENT ? kErrPathNotFound : LastError());
  }

  bool DirExists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool FileExists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  uint32_t Stat(const std::string& path, DirEntry* out) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return LastError();
    auto slash = path.find_last_of('/');
    // name is the part after the last '/', or the whole path when there is no '/'.
    out->name = slash == std::string::npos ? path : path.substr(slash + 1);
    out->is_dir = S_ISDIR(st.st_mode);
    out->size = static_cast<uint64_t>(st.st_size);
    out->mtime_unix = st.st_mtime;
    out->mode = static_cast<uint32_t>(st.st_mode & 07777);
    // Nanosecond mtime: 1.5 s after the epoch is 1500000000.
    out->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // The last write time stands in for creation unless statx reports a birth time; stx_mask tells
    // whether the file system filled it in.
    out->created_unix = st.st_mtime;
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
      out->created_unix = sx.stx_btime.tv_sec;
    return 0;
  }

  uint32_t ListDir(const std::string& dir, const std::string& pattern,
                   std::vector<DirEntry>* out) override {
    out->clear();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return errno == ENOENT ? kErrPathNotFound : LastError();
    std::string base = dir;
    // A '/' is added only when missing, so dir and dir/ give the same paths.
    if (!base.empty() && base.back() != '/') base += '/';
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      // Names are matched before stat, so entries that don't match cost no extra system call.
      if (!WildcardMatch(pattern, name)) continue;
      DirEntry entry;
      if (Stat(base + name, &entry) != 0) continue;  // vanished meanwhile
      out->push_back(std::move(entry));
    }
    ::closedir(d);
    // Sorted by the byte order of the name; readdir order is not kept.
    std::sort(out->begin(), out->end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return 0;
  }

  // The same filtering and order as ListDir without the per-entry stat, so an entry that vanishes
  // after readdir is still listed.
  uint32_t ListNames(const std::string& dir, const std::string& pattern,
                     std::vector<std::string>* out) override {
    out->clear();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return errno == ENOENT ? kErrPathNotFound : LastError();
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != ".." && WildcardMatch(pattern, name)) out->push_back(std::move(name));
    }
    ::closedir(d);
    std::sort(out->begin(), out->end());
    return 0;
  }

  bool ComputerName(std::string* out) override {
    char buf[256] = {};
    // The buffer is zeroed and one byte less than its size is passed, so the name stays terminated
    // even if it is truncated.
    if (::gethostname(buf, sizeof buf - 1) != 0) return false;
    std::string name = buf;
    auto dot = name.find('.');
    // Only the part before the first dot is kept: a.b.c gives a.
    if (dot != std::string::npos) name.resize(dot);
    if (name.empty()) return false;
    *out = name;
    return true;
  }

  bool HostName(std::string* out) override {
    std::lock_guard<std::mutex> lock(host_mu_);
    // The lookup runs once per process under host_mu_. host_looked_up_ is set first, so a failed
    // lookup is not retried and later calls return false.
    if (!host_looked_up_) {
      host_looked_up_ = true;
      char buf[256] = {};
      if (::gethostname(buf, sizeof buf - 1) == 0) {
        struct addrinfo hints = {};
        hints.ai_flags = AI_CANONNAME;
        hints.ai_family = AF_UNSPEC;
        struct addrinfo* res = nullptr;
        if (::getaddrinfo(buf, nullptr, &hints, &res) == 0 && res) {
          if (res->ai_canonname) host_ = res->ai_canonname;
          ::freeaddrinfo(res);
        }
      }
    }
    if (host_.empty()) return false;
    *out = host_;
    return true;
  }

  // The kernel thread id from gettid, not a pthread handle.
  uint64_t ThreadId() override { return static_cast<uint64_t>(::syscall(SYS_gettid)); }
  uint32_t ProcessId() override { return static_cast<uint32_t>(::getpid()); }
  void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  int64_t NowUnix() override { return static_cast<int64_t>(::time(nullptr)); }
  // Steady clock: only differences between readings are meaningful, and it does not jump when the
  // wall clock is changed.
  int64_t NowMicros() override {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  bool ZoneAt(int64_t t, LocalZone* out) override {
    time_t tt = static_cast<time_t>(t);
    struct tm tm;
    if (!::localtime_r(&tt, &tm)) return false;
    // tm_gmtoff is in seconds east of UTC: 10800 gives 180 minutes.
    out->offset_minutes = static_cast<int>(tm.tm_gmtoff / 60);
    // A negative tm_isdst means unknown and is reported as no daylight saving.
    out->daylight = tm.tm_isdst > 0;
    out->name = tm.tm_zone ? tm.tm_zone : "";
    return true;
  }

  bool GetEnv(const std::string& name, std::string* out) override {
    const char* v = ::getenv(name.c_str());
    if (!v) return false;
    *out = v;
    return true;
  }

  // Double fork: the middle child forks the service and exits at once, so the service is
  // reparented and never becomes this process's zombie. A close-on-exec pipe carries back the
  // grandchild's pid and, if exec fails, the negated errno.
  uint32_t SpawnDetached(const std::string& command, int64_t* pid) override {
    std::vector<std::string> words = SplitCommand(command);
    if (words.empty()) return kErrInvalidParameter;
    std::vector<char*> argv;
    // These pointers point into words, which stays alive in the child's copy until exec.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int fds[2];
    // O_CLOEXEC makes a successful exec close the grandchild's write end, which is how the parent
    // sees EOF instead of an error value.
    if (::pipe2(fds, O_CLOEXEC) != 0) return LastError();
    pid_t child = ::fork();
    if (child < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return LastError();
    }
    if (child == 0) {
      // The middle process: start the service in a session of its own and
      // leave, so the service is not our child and leaves no zombie.
      ::close(fds[0]);
      pid_t grand = ::fork();
      if (grand == 0) {
        ::setsid();
        // The service gets /dev/null on stdin, stdout and stderr, so it keeps none of the caller's
        // terminal or pipes.
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
          ::dup2(null, 0);
          ::dup2(null, 1);
          ::dup2(null, 2);
        }
        ::execvp(argv[0], argv.data());
        // Negated so it cannot be mistaken for a pid, which is positive.
        int64_t fail = -static_cast<int64_t>(errno);
        (void)!::write(fds[1], &fail, sizeof fail);
        ::_exit(127);
      }
      // A failed grandchild fork sends -1, which the parent reports as kErrGenFailure.
      int64_t value = grand;
      (void)!::write(fds[1], &value, sizeof value);
      ::_exit(0);
    }
    ::close(fds[1]);
    int64_t first = 0, second = 0;
    // Blocks until the middle process writes the pid.
    ssize_t n1 = ::read(fds[0], &first, sizeof first);
    ssize_t n2 = ::read(fds[0], &second, sizeof second);  // exec failure, or EOF on success
    ::close(fds[0]);
    int status;
    ::waitpid(child, &status, 0);
    if (n1 != sizeof first || first <= 0) return kErrGenFailure;
    // Example: a missing program fails exec with ENOENT, which is sent as -ENOENT and reported as
    // kErrNotFound.
    if (n2 == sizeof second && second < 0) return WinErrorFromErrno(static_cast<int>(-second));
    *pid = first;
    return 0;
  }

  bool ProcessAlive(int64_t pid) override {
    if (pid <= 0) return false;
    // Signal 0 only probes. EPERM means the process exists under another user, so it counts as
    // alive.
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == EPERM;
    // A zombie is gone for our purposes.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
    FILE* f = std::fopen(path, "r");
    // Without the /proc entry, the probe result stands and the process is taken as alive.
    if (!f) return true;
    char buf[512] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    // The state letter follows the last ')', because the command name inside the parentheses may
    // itself contain ')' or spaces.
    const char* rp = std::strrchr(buf, ')');
    return !(n && rp && rp[1] == ' ' && rp[2] == 'Z');
  }

  uint32_t TerminateProcess(int64_t pid) override {
    // A pid of 0 or below would signal a process group, so it is refused.
    if (pid <= 0) return kErrInvalidParameter;
    return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0 ? 0 : LastError();
  }

 private:
  // Lock and cache for HostName; host_ stays empty when the lookup failed.
  std::mutex host_mu_;
  bool host_looked_up_ = false;
  std::string host_;
};

}  // namespace

Env* SystemEnv() {
  // Function-local static initialisation is thread-safe, so every caller gets the same instance.
  static PosixEnvImpl* env = new PosixEnvImpl;  // never destroyed: used until exit
  return env;
}

}  // namespace stz::platform
