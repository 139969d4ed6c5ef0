/*
 * Holds the parts of Env shared by every platform: choosing the default environment, the ListNames
 * fallback, translating errno values into the Windows error codes used as status results, English
 * texts for those codes, and '*'/'?' name matching. Default() returns an installed test double if
 * there is one and otherwise asks SystemEnv for the platform instance. WildcardMatch is also the
 * filter the POSIX ListDir and ListNames apply to each name.
 */
#include "platform/os/env.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace stz::platform {

Env* SystemEnv();  // env_posix.cpp or env_win32.cpp

namespace {
// Release on store and acquire on load let a double set up on one thread be seen fully built by
// another thread that reaches it through Default().
std::atomic<Env*> g_test_env{nullptr};
}

Env* Env::Default() {
  Env* e = g_test_env.load(std::memory_order_acquire);
  return e ? e : SystemEnv();
}

void Env::SetDefaultForTesting(Env* env) { g_test_env.store(env, std::memory_order_release); }

// The status of ListDir is passed through even on failure, and the names are moved out of the
// entries in their sorted order.
uint32_t Env::ListNames(const std::string& dir, const std::string& pattern, std::vector<std::string>* out) {
  out->clear();
  std::vector<DirEntry> entries;
  const uint32_t status = ListDir(dir, pattern, &entries);
  for (DirEntry& e : entries) out->push_back(std::move(e.name));
  return status;
}

uint32_t WinErrorFromErrno(int err) {
  switch (err) {
    // Each errno listed maps to a code SystemErrorText has a text for; unlisted values fall to
    // kErrGenFailure.
    case 0: return 0;
    case ENOENT: return kErrNotFound;
    case ENOTDIR: return kErrPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kErrAccessDenied;
    case EBADF: return kErrInvalidHandle;
    case ENOMEM: return kErrNotEnoughMemory;
    // EWOULDBLOCK is what a refused non-blocking flock sets, so a lock conflict reads as a sharing
    // violation.
    case EWOULDBLOCK: return kErrSharingViolation;
    case EEXIST: return kErrAlreadyExists;
    case EINVAL: return kErrInvalidParameter;
    case ENOSPC: return kErrDiskFull;
#ifdef EDQUOT
    case EDQUOT: return kErrDiskFull;
#endif
    case ENAMETOOLONG: return kErrFilenameTooLong;
    case ENOTEMPTY: return kErrDirNotEmpty;
    // Using a directory as a file is reported as access denied, which is also what OpenFile
    // returns for a directory.
    case EISDIR: return kErrAccessDenied;
    case EIO: return kErrGenFailure;
    case EMFILE:
    // 4 is the code SystemErrorText describes as "The system cannot open the file."
    case ENFILE: return 4;  // too many open files
    default: return kErrGenFailure;
  }
}

std::string SystemErrorText(uint32_t code) {
  switch (code) {
    case 0: return "The operation completed successfully.";
    case 1: return "Incorrect function.";
    case kErrNotFound: return "The system cannot find the file specified.";
    case kErrPathNotFound: return "The system cannot find the path specified.";
    case 4: return "The system cannot open the file.";
    case kErrAccessDenied: return "Access is denied.";
    case kErrInvalidHandle: return "The handle is invalid.";
    case kErrNotEnoughMemory: return "Not enough memory resources are available to process this command.";
    case 14: return "Not enough memory resources are available to complete this operation.";
    case kErrWriteFault: return "The system cannot write to the specified device.";
    case kErrReadFault: return "The system cannot read from the specified device.";
    case kErrGenFailure: return "A device attached to the system is not functioning.";
    case kErrSharingViolation: return "The process cannot access the file because it is being used by another process.";
    case 33: return "The process cannot access the file because another process has locked a portion of the file.";
    case kErrHandleEof: return "Reached the end of the file.";
    case kErrFileExists: return "The file exists.";
    case kErrInvalidParameter: return "The parameter is incorrect.";
    case kErrDiskFull: return "There is not enough space on the disk.";
    case kErrInsufficientBuffer: return "The data area passed to a system call is too small.";
    case kErrInvalidName: return "The filename, directory name, or volume label syntax is incorrect.";
    case kErrDirNotEmpty: return "The directory is not empty.";
    case kErrAlreadyExists: return "Cannot create a file when that file already exists.";
    case kErrFilenameTooLong: return "The filename or extension is too long.";
    case 1060: return "The specified service does not exist as an installed service.";
    case 1062: return "The service has not been started.";
    case 1056: return "An instance of the service is already running.";
    case 1052: return "The requested control is not valid for this service.";
    case 1053: return "The service did not respond to the start or control request in a timely fashion.";
    case 1722: return "The RPC server is unavailable.";
    // Unknown codes give an empty string, so callers can tell that no text exists.
    default: return "";
  }
}

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  // Greedy matching with one back-track point: linear in practice.
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  // After a mismatch that follows a '*', the match is retried with the star covering one more
  // character. Example: pattern a*c and name abbc: the star is seen at n = 1, c fails against b at
  // n = 1 and n = 2, then matches at n = 3, and the pattern and name end together.
  while (n < name.size()) {
    // Characters are compared byte for byte, so the match is case sensitive.
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace stz::platform
