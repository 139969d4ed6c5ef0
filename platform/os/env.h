// Everything the library asks of the operating system goes through Env.
// Env::Default() is the real system (env_posix.cpp, env_win32.cpp); tests install a double
// with Env::SetDefaultForTesting. All methods are safe to call from any
// thread. Status results are Windows error codes: 0 success, 2 not found,
// 3 path not found, 5 access denied, 32 sharing violation, 80/183 exists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
// windows.h names DeleteFile as a macro; taken in here first, and the macro
// dropped, Env::DeleteFile keeps its name whatever a file includes after.
#include <windows.h>
#undef DeleteFile
#endif

namespace stz::platform {

constexpr uint32_t kErrNotFound = 2;
constexpr uint32_t kErrPathNotFound = 3;
constexpr uint32_t kErrAccessDenied = 5;
constexpr uint32_t kErrInvalidHandle = 6;
constexpr uint32_t kErrNotEnoughMemory = 8;
constexpr uint32_t kErrWriteFault = 29;
constexpr uint32_t kErrReadFault = 30;
constexpr uint32_t kErrSharingViolation = 32;
constexpr uint32_t kErrHandleEof = 38;
constexpr uint32_t kErrFileExists = 80;
constexpr uint32_t kErrInvalidParameter = 87;
constexpr uint32_t kErrDiskFull = 112;
constexpr uint32_t kErrInsufficientBuffer = 122;
constexpr uint32_t kErrInvalidName = 123;
constexpr uint32_t kErrDirNotEmpty = 145;
constexpr uint32_t kErrAlreadyExists = 183;
constexpr uint32_t kErrFilenameTooLong = 206;
constexpr uint32_t kErrGenFailure = 31;

// Maps an errno value to the Windows error code the library reports.
uint32_t WinErrorFromErrno(int err);

// The platform's text for a Windows error code, without a line end; empty
// when the code has no text.
std::string SystemErrorText(uint32_t code);

// An open file. Owned by the caller; closed by Close() or the destructor.
// Not thread-safe: one thread uses one file at a time.
class File {
 public:
  virtual ~File() = default;
  // Size in bytes; false when it cannot be read (error in *err).
  virtual bool Size(uint64_t* size, uint32_t* err) = 0;
  // Reads up to n bytes; *got receives what was read (0 at the end).
  virtual uint32_t Read(void* buf, size_t n, size_t* got) = 0;
  // Writes all n bytes or fails; *put receives what was written.
  virtual uint32_t Write(const void* buf, size_t n, size_t* put) = 0;
  // Flushes (write-through files flush on every Write) and closes.
  virtual uint32_t Close() = 0;
};

enum class FileShare { kNone, kRead };

enum class FileOpen {
  kReadExisting,     // fails with 2 when missing
  kCreateAlways,     // create or truncate
  kCreateNew,        // fails with 80 when it exists
  kAppendAlways,     // create if missing, writes go to the end
};

struct FileOptions {
  FileOpen open = FileOpen::kReadExisting;
  FileShare share = FileShare::kRead;  // kNone: exclusive lock, a conflict gives 32
  bool write_through = false;          // fsync before each Write returns
  uint32_t mode = 0600;                // permission bits for a new file
};

struct DirEntry {
  std::string name;        // file name only
  bool is_dir = false;
  uint64_t size = 0;
  int64_t mtime_unix = 0;  // last write, seconds since 1970 UTC
  uint32_t mode = 0;       // permission bits (rwx of owner, group, others)
  int64_t mtime_ns = 0;    // the same in nanoseconds, where the system keeps them
  // Creation, seconds since 1970 UTC: the birth time where the file system
  // keeps one (Linux: statx STATX_BTIME), else the last write, which is the
  // creation time of a file written once, as queue files are.
  int64_t created_unix = 0;
};

struct LocalZone {
  int offset_minutes = 0;  // east of UTC
  bool daylight = false;
  std::string name;        // abbreviation the system gives, e.g. "MSK"
};

class Env {
 public:
  virtual ~Env() = default;

  // The process-wide environment. Never deleted.
  static Env* Default();
  // Replaces Default() until called again with nullptr. For tests only;
  // the caller keeps ownership and must outlive its use.
  static void SetDefaultForTesting(Env* env);

  // --- files and folders ---
  virtual uint32_t OpenFile(const std::string& path, const FileOptions& opt,
                            std::unique_ptr<File>* out) = 0;
  virtual uint32_t DeleteFile(const std::string& path) = 0;
  // Renames; never replaces an existing target (183 when it exists). The
  // folders of both names reach the disk before it returns.
  virtual uint32_t RenameNoReplace(const std::string& from, const std::string& to) = 0;
  // Renames, replacing the target atomically.
  virtual uint32_t RenameReplace(const std::string& from, const std::string& to) = 0;
  virtual uint32_t CreateDir(const std::string& path, uint32_t mode = 0700) = 0;
  virtual bool DirExists(const std::string& path) = 0;
  virtual bool FileExists(const std::string& path) = 0;
  virtual uint32_t Stat(const std::string& path, DirEntry* out) = 0;
  // Lists the entries of dir whose names match pattern ('*' and '?', case
  // sensitive as the file system is), sorted by name; "." and ".." are left out.
  virtual uint32_t ListDir(const std::string& dir, const std::string& pattern,
                           std::vector<DirEntry>* out) = 0;
  // The same names, sorted, without reading each entry's attributes: a queue
  // scan that takes one file per pass stats only that one. The default goes
  // through ListDir, so a wrapper that changes ListDir changes this too.
  virtual uint32_t ListNames(const std::string& dir, const std::string& pattern,
                             std::vector<std::string>* out);

  // --- identity, time ---
  // The computer name (short host name); false when it cannot be read.
  virtual bool ComputerName(std::string* out) = 0;
  // The official (canonical) name of the local host; false when name
  // resolution fails.
  virtual bool HostName(std::string* out) = 0;
  virtual uint64_t ThreadId() = 0;
  virtual uint32_t ProcessId() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  virtual int64_t NowUnix() = 0;        // seconds since 1970 UTC
  virtual int64_t NowMicros() = 0;      // for durations
  // The local time zone in force at unix time t; false when unknown.
  virtual bool ZoneAt(int64_t t, LocalZone* out) = 0;
  virtual bool GetEnv(const std::string& name, std::string* out) = 0;

  // --- processes ---
  // Starts command (split on blanks, double quotes group) detached from the
  // caller, with its output sent to /dev/null. *pid receives its id.
  virtual uint32_t SpawnDetached(const std::string& command, int64_t* pid) = 0;
  virtual bool ProcessAlive(int64_t pid) = 0;
  virtual uint32_t TerminateProcess(int64_t pid) = 0;  // asks it to end (SIGTERM)
};

// Shorthand for Env::Default().
inline Env* env() { return Env::Default(); }

// Matches name against a pattern of '*' and '?' without recursion blow-up.
bool WildcardMatch(const std::string& pattern, const std::string& name);

}  // namespace stz::platform
