// The Windows implementation of Env: wide-character calls on UTF-8 paths,
// the system's own error codes.
#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/os/env.h"
#include "platform/os/file_time.h"
#include "platform/os/no_case.h"
#include "platform/os/wide_text.h"

namespace stz::platform {
namespace {

// Widens the DWORD error to the library's uint32_t codes. Call it right after the failing call,
// before any other system call can replace the value.
uint32_t LastError() { return static_cast<uint32_t>(::GetLastError()); }

// Joins the two 32-bit halves of a FILETIME into one 64-bit count of 100-nanosecond ticks since
// 1601.
uint64_t Ticks(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

class WindowsFile final : public File {
 public:
  explicit WindowsFile(HANDLE h) : h_(h) {}
  // A failure when closing here is lost. Callers who need that error call Close first; the second
  // Close then returns 0 because the handle was already reset.
  ~WindowsFile() override { Close(); }

  bool Size(uint64_t* size, uint32_t* err) override {
    LARGE_INTEGER n;
    if (!::GetFileSizeEx(h_, &n)) {
      if (err) *err = LastError();
      return false;
    }
    *size = static_cast<uint64_t>(n.QuadPart);
    return true;
  }

  uint32_t Read(void* buf, size_t n, size_t* got) override {
    size_t total = 0;
    while (total < n) {
      DWORD r = 0;
      // Each request is capped at 1 GiB (1u << 30 bytes) so it fits in a DWORD. For example, n = 3
      // GiB takes three calls.
      const DWORD ask = static_cast<DWORD>(std::min<size_t>(n - total, 1u << 30));
      if (!::ReadFile(h_, static_cast<char*>(buf) + total, ask, &r, nullptr)) {
        *got = total;
        return LastError();
      }
      // Zero bytes read means end of file. The method then returns 0 with *got less than n, so a
      // short read is not an error.
      if (r == 0) break;
      total += r;
    }
    *got = total;
    return 0;
  }

  uint32_t Write(const void* buf, size_t n, size_t* put) override {
    size_t total = 0;
    while (total < n) {
      DWORD w = 0;
      const DWORD ask = static_cast<DWORD>(std::min<size_t>(n - total, 1u << 30));
      if (!::WriteFile(h_, static_cast<const char*>(buf) + total, ask, &w, nullptr)) {
        *put = total;
        return LastError();
      }
      // Each request writes only part of the buffer, and the loop continues from the byte after
      // the last one written.
      total += w;
    }
    *put = total;
    return 0;
  }

  uint32_t Close() override {
    if (h_ == INVALID_HANDLE_VALUE) return 0;
    const uint32_t err = ::CloseHandle(h_) ? 0 : LastError();
    // Resetting the handle makes later Close calls, including the destructor's, return 0 without
    // closing a second time.
    h_ = INVALID_HANDLE_VALUE;
    return err;
  }

 private:
  HANDLE h_;
};

// Windows names compare without case, so do their wildcards.
bool WildcardMatchNoCase(const std::string& pattern, const std::string& name) {
  // Copies are lowered byte by byte with ASCII rules only, so non-ASCII UTF-8 bytes must match
  // exactly.
  std::string p = pattern, n = name;
  for (char& c : p) c = AsciiLower(c);
  for (char& c : n) c = AsciiLower(c);
  return WildcardMatch(p, n);
}

// Takes the text after the last '/' or '\'. "C:\mail\a.eml" gives "a.eml", a path with no
// separator is returned whole, and a trailing separator gives "".
std::string BaseName(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

// Permission bits as the library checks them: the profile's folders are the
// user's own, so owner-only; a read-only file has no write bit.
uint32_t ModeOf(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return 0700;
  return (attributes & FILE_ATTRIBUTE_READONLY) ? 0400 : 0600;
}

void FillEntry(DWORD attributes, uint64_t size, const FILETIME& created, const FILETIME& written,
               DirEntry* out) {
  out->is_dir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Folders always report size 0, whatever the system gave.
  out->size = out->is_dir ? 0 : size;
  out->mode = ModeOf(attributes);
  out->mtime_unix = FileTimeToUnix(Ticks(written));
  // Nanoseconds since 1970, keeping the fraction that mtime_unix drops. Ticks for Unix time 1 s
  // give (10,000,000) × 100 = 1,000,000,000.
  out->mtime_ns = (static_cast<int64_t>(Ticks(written)) - kSecondsFrom1601To1970 * kFileTimeTicksPerSecond) * 100;
  out->created_unix = FileTimeToUnix(Ticks(created));
}

class WindowsEnvImpl final : public Env {
 public:
  uint32_t OpenFile(const std::string& path, const FileOptions& opt, std::unique_ptr<File>* out) override {
    std::wstring wpath;
    if (!Utf8ToWide(path, &wpath)) return kErrInvalidName;
    // These are defaults for the cases below that leave them unchanged. kCreateAlways and
    // kCreateNew keep write access, and kReadExisting keeps OPEN_EXISTING.
    DWORD access = GENERIC_WRITE, disposition = OPEN_EXISTING;
    switch (opt.open) {
      case FileOpen::kReadExisting: access = GENERIC_READ; break;
      case FileOpen::kCreateAlways: disposition = CREATE_ALWAYS; break;
      case FileOpen::kCreateNew: disposition = CREATE_NEW; break;
      // FILE_APPEND_DATA without GENERIC_WRITE makes every write land at the end of the file.
      // OPEN_ALWAYS creates the file when it is missing.
      case FileOpen::kAppendAlways: access = FILE_APPEND_DATA | SYNCHRONIZE; disposition = OPEN_ALWAYS; break;
    }
    // Any mode other than kNone lets other handles read the file but never write to it or delete
    // it.
    const DWORD share = opt.share == FileShare::kNone ? 0 : FILE_SHARE_READ;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (opt.write_through) flags |= FILE_FLAG_WRITE_THROUGH;
    if (opt.open == FileOpen::kReadExisting) flags |= FILE_FLAG_SEQUENTIAL_SCAN;
    HANDLE h = ::CreateFileW(wpath.c_str(), access, share, nullptr, disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    out->reset(new WindowsFile(h));
    return 0;
  }

  uint32_t DeleteFile(const std::string& path) override {
    std::wstring w;
    if (!Utf8ToWide(path, &w)) return kErrInvalidName;
    return ::DeleteFileW(w.c_str()) ? 0 : LastError();
  }

  uint32_t RenameNoReplace(const std::string& from, const std::string& to) override {
    // MoveFileEx takes a file's own name as its new one; that name exists.
    if (SamePath(from, to) && (FileExists(from) || DirExists(from))) return kErrAlreadyExists;
    // Without MOVEFILE_REPLACE_EXISTING, the move fails when the target exists.
    return Move(from, to, 0);
  }
  uint32_t RenameReplace(const std::string& from, const std::string& to) override {
    return Move(from, to, MOVEFILE_REPLACE_EXISTING);
  }

  // The mode is ignored, and the folder gets the default security of its parent.
  uint32_t CreateDir(const std::string& path, uint32_t) override {
    std::wstring w;
    if (!Utf8ToWide(path, &w)) return kErrInvalidName;
    return ::CreateDirectoryW(w.c_str(), nullptr) ? 0 : LastError();
  }

  // A name that is not valid UTF-8 yields INVALID_FILE_ATTRIBUTES, so it reads as absent rather
  // than as an error.
  bool DirExists(const std::string& path) override {
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool FileExists(const std::string& path) override {
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  }

  uint32_t Stat(const std::string& path, DirEntry* out) override {
    std::wstring w;
    if (!Utf8ToWide(path, &w)) return kErrInvalidName;
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!::GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &d)) return LastError();
    out->name = BaseName(path);
    FillEntry(d.dwFileAttributes, (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow,
              d.ftCreationTime, d.ftLastWriteTime, out);
    return 0;
  }

  uint32_t ListDir(const std::string& dir, const std::string& pattern, std::vector<DirEntry>* out) override {
    // Cleared first, so every error return leaves an empty list.
    out->clear();
    std::wstring w;
    if (!Utf8ToWide(dir, &w)) return kErrInvalidName;
    // Adds a separator only when one is missing, then '*'. "C:\mail" becomes "C:\mail\*", and an
    // empty dir becomes "*" in the current folder.
    if (!w.empty() && w.back() != L'\\' && w.back() != L'/') w += L'\\';
    w += L'*';
    // Every name, matched here: the system's own patterns also match the
    // short 8.3 names ("*.eml" would find "x.emlx").
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW(w.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
      const uint32_t err = LastError();
      if (err == ERROR_FILE_NOT_FOUND) return 0;  // an empty folder (a root has no "." entry)
      // A file where the folder should be is a path that leads nowhere.
      if ((err == ERROR_DIRECTORY || err == ERROR_INVALID_NAME) && FileExists(dir)) return kErrPathNotFound;
      // Any other error is passed through as the system's own code.
      return err;
    }
    do {
      const std::string name = WideToUtf8(fd.cFileName);
      // Filtering is done here with the case-blind wildcard on the long name only.
      if (name == "." || name == ".." || !WildcardMatchNoCase(pattern, name)) continue;
      DirEntry entry;
      entry.name = name;
      FillEntry(fd.dwFileAttributes, (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow,
                fd.ftCreationTime, fd.ftLastWriteTime, &entry);
      out->push_back(std::move(entry));
    } while (::FindNextFileW(h, &fd));
    ::FindClose(h);
    // Sorted by raw byte order, so results do not depend on the system's listing order. This order
    // is case-sensitive: "B" comes before "a".
    std::sort(out->begin(), out->end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return 0;
  }

  bool ComputerName(std::string* out) override {
    wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    // On success n is the length without the terminating NUL. An empty name counts as failure.
    if (!::GetComputerNameW(buf, &n) || n == 0) return false;
    *out = WideToUtf8(std::wstring_view(buf, n));
    return true;
  }

  bool HostName(std::string* out) override {
    wchar_t buf[256];
    DWORD n = 256;
    if (!::GetComputerNameExW(ComputerNameDnsFullyQualified, buf, &n) || n == 0) return false;
    *out = WideToUtf8(std::wstring_view(buf, n));
    return true;
  }

  // These three go straight to the system with no checks.
  uint64_t ThreadId() override { return ::GetCurrentThreadId(); }
  uint32_t ProcessId() override { return ::GetCurrentProcessId(); }
  void SleepMs(uint32_t ms) override { ::Sleep(ms); }

  int64_t NowUnix() override {
    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    return FileTimeToUnix(Ticks(ft));
  }

  // Uses a monotonic clock from an unspecified start, so it is good only for measuring intervals,
  // never for wall time. Clock changes do not affect it.
  int64_t NowMicros() override {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  bool ZoneAt(int64_t t, LocalZone* out) override {
    const uint64_t ticks = UnixToFileTime(t);
    FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc, local;
    if (!::FileTimeToSystemTime(&ft, &utc)) return false;
    TIME_ZONE_INFORMATION tz;
    // Uses the zone rules for the year of t, so past dates get that year's daylight dates and
    // bias.
    if (!::GetTimeZoneInformationForYear(utc.wYear, nullptr, &tz)) return false;
    if (!::SystemTimeToTzSpecificLocalTime(&tz, &utc, &local)) return false;
    FILETIME local_ft;
    if (!::SystemTimeToFileTime(&local, &local_ft)) return false;
    const int64_t diff = static_cast<int64_t>(Ticks(local_ft)) - static_cast<int64_t>(ticks);
    // Ticks between local and UTC, expressed in minutes. A zone one hour ahead gives
    // 36,000,000,000 / 600,000,000 = 60.
    out->offset_minutes = static_cast<int>(diff / (60 * kFileTimeTicksPerSecond));
    // Daylight time is whatever differs from the standard bias.
    out->daylight = tz.DaylightDate.wMonth != 0 && out->offset_minutes != -(tz.Bias + tz.StandardBias);
    // Picks the name that matches the daylight decision above.
    out->name = WideToUtf8(out->daylight ? tz.DaylightName : tz.StandardName);
    return true;
  }

  bool GetEnv(const std::string& name, std::string* out) override {
    std::wstring w;
    if (!Utf8ToWide(name, &w)) return false;
    std::wstring value(256, L'\0');
    for (;;) {
      ::SetLastError(0);
      const DWORD n = ::GetEnvironmentVariableW(w.c_str(), value.data(), static_cast<DWORD>(value.size()));
      if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
      // A result that fits is the value's length without the NUL.
      if (n < value.size()) {
        value.resize(n);
        break;
      }
      // Too small: n is the size needed including the NUL, so the loop grows and retries. A
      // 300-character value returns 301 first, then 300 on the second call.
      value.resize(n);
    }
    *out = WideToUtf8(value);
    return true;
  }

  uint32_t SpawnDetached(const std::string& command, int64_t* pid) override {
    std::wstring cmd;
    if (!Utf8ToWide(command, &cmd)) return kErrInvalidName;
    // A command made only of spaces and tabs is rejected before any process is started.
    if (cmd.find_first_not_of(L" \t") == std::wstring::npos) return kErrInvalidParameter;
    // No console, no inherited handles: the output goes nowhere, and the
    // process outlives the caller.
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, hence the mutable cmd.data(). The first
    // token of the command names the program.
    if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE,
                          DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                          nullptr, &si, &pi))
      return LastError();
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    *pid = pi.dwProcessId;
    return 0;
  }

  bool ProcessAlive(int64_t pid) override {
    // Process ids are DWORDs, so anything outside 1..0xFFFFFFFF cannot name a process.
    if (pid <= 0 || pid > 0xFFFFFFFF) return false;
    HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // Access denied means the process exists but cannot be opened, so it counts as alive. Any
    // other failure counts as gone.
    if (!h) return ::GetLastError() == ERROR_ACCESS_DENIED;
    // A process handle becomes signaled when the process ends, so a zero-wait timeout means it is
    // still running.
    const bool alive = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    ::CloseHandle(h);
    return alive;
  }

  // Windows has no polite request to end a process without a window or a
  // console: the process is ended.
  uint32_t TerminateProcess(int64_t pid) override {
    if (pid <= 0 || pid > 0xFFFFFFFF) return kErrInvalidParameter;
    HANDLE h = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (!h) return LastError();
    // The ended process gets exit code 1.
    const uint32_t err = ::TerminateProcess(h, 1) ? 0 : LastError();
    ::CloseHandle(h);
    return err;
  }

 private:
  static DWORD Attributes(const std::string& path) {
    std::wstring w;
    if (!Utf8ToWide(path, &w)) return INVALID_FILE_ATTRIBUTES;
    return ::GetFileAttributesW(w.c_str());
  }

  // Whether two paths name the same entry, as the system resolves them.
  static bool SamePath(const std::string& a, const std::string& b) {
    std::wstring wa, wb;
    if (!Utf8ToWide(a, &wa) || !Utf8ToWide(b, &wb)) return false;
    // Each buffer holds 520 wide characters (MAX_PATH × 2).
    wchar_t fa[MAX_PATH * 2], fb[MAX_PATH * 2];
    const DWORD na = ::GetFullPathNameW(wa.c_str(), MAX_PATH * 2, fa, nullptr);
    const DWORD nb = ::GetFullPathNameW(wb.c_str(), MAX_PATH * 2, fb, nullptr);
    // A count at or above the buffer size means the path did not fit. Such paths, like failed
    // conversions, count as different.
    if (na == 0 || nb == 0 || na >= MAX_PATH * 2 || nb >= MAX_PATH * 2) return false;
    // Compares the full paths ignoring case. Within one current folder, "a.txt" and ".\A.TXT" are
    // equal.
    return ::CompareStringOrdinal(fa, static_cast<int>(na), fb, static_cast<int>(nb), TRUE) == CSTR_EQUAL;
  }

  static uint32_t Move(const std::string& from, const std::string& to, DWORD flags) {
    std::wstring wf, wt;
    if (!Utf8ToWide(from, &wf) || !Utf8ToWide(to, &wt)) return kErrInvalidName;
    return ::MoveFileExW(wf.c_str(), wt.c_str(), flags) ? 0 : LastError();
  }
};

}  // namespace

Env* SystemEnv() {
  // Created once, even when the first calls come from several threads at once.
  static WindowsEnvImpl* env = new WindowsEnvImpl;  // never destroyed: used until exit
  return env;
}

}  // namespace stz::platform
