// Whole-file reads and writes of queue files, saving under unique names
// through a temporary file, and the file-time conversions.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/env.h"
#include "platform/os/file_time.h"
#include "platform/os/path.h"
#include "platform/qncom/dlog.h"
#include "stzudovi.h"
#include "zudovi/export_guard.h"
#include "zudovi/files.h"
#include "zudovi/frame.h"
#include "zudovi/trace_scope.h"

namespace stz {
namespace {

using platform::DirEntry;
using platform::env;
using platform::File;
using platform::FileOpen;
using platform::FileOptions;
using platform::FileShare;

// Shared by every thread; each SaveFile call takes the next value, so two saves in the same second
// on the same thread still get different names.
std::atomic<uint32_t> g_save_counter{0};

constexpr uint32_t kOpenAttempts = 5;
constexpr uint32_t kReadAttempts = 3;
constexpr uint32_t kWriteAttempts = 3;
constexpr uint32_t kPauseMs = 1000;
// 0xFFFFFFFE is the largest size accepted, which keeps the all-ones value out of every size this
// file reports.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFEull;  // sizes are 32-bit; all ones means unknown

// Reports a failed operation on a file: the system error as an event of its
// own, then 0xE0020004 naming "<what>: <file>" and the routine.
int32_t FileFailure(uint32_t error, const char* what, const char* name, const char* routine) {
  // Always gives kStatusFailed, so a caller can report and return in one statement.
  std::string text = std::string(what) + ": " + name;
  SLN_LogEvent(1, error);
  ReportFailure(error, text.c_str(), routine);
  return kStatusFailed;
}

// Size of an open file, or a failure when it cannot be read or is too large.
bool FileSize(File* f, uint32_t* size, uint32_t* err) {
  uint64_t s = 0;
  if (!f->Size(&s, err)) return false;
  if (s > kMaxFileSize) {
    *err = 223;  // the file is too large
    return false;
  }
  *size = static_cast<uint32_t>(s);
  return true;
}

// Opens without sharing, so it waits for any writer to let go. Only a sharing violation is
// retried, up to five opens with a pause after each; any other open error is reported at once.
int32_t ReadFileInternal(const char* name, uint32_t* size, void* buffer) {
  int32_t result = 0;
  TraceScope trace("ZUDOVI_ReadFileInternal", &result);
  constexpr const char* kRoutine = "ZUDOVI_ReadFileInternal";
  FileOptions opt;
  opt.open = FileOpen::kReadExisting;
  opt.share = FileShare::kNone;
  std::unique_ptr<File> file;
  uint32_t err = 0;
  for (uint32_t attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    err = env()->OpenFile(name, opt, &file);
    if (err != platform::kErrSharingViolation) break;
    env()->SleepMs(kPauseMs);  // the writer may still hold it
  }
  if (err != 0) return result = FileFailure(err, "CreateFile", name, kRoutine);
  uint32_t file_size = 0;
  if (!FileSize(file.get(), &file_size, &err)) return result = FileFailure(err, "GetFileSize", name, kRoutine);
  // Nothing is read when the buffer is short. For example, *size 100 and a 250-byte file give
  // kStatusNoMemory with *size set to 250.
  if (*size < file_size) {
    *size = file_size;
    return result = kStatusNoMemory;
  }
  size_t got = 0;
  // An empty file skips the read and gives *size 0.
  if (file_size > 0 && file->Read(buffer, file_size, &got) != 0) {
    ReportFailure(static_cast<uint32_t>(kStatusFailed), "ReadFile", kRoutine);
    return result = kStatusFailed;
  }
  *size = static_cast<uint32_t>(got);
  file->Close();
  return result;
}

}  // namespace

int32_t ReadFile(const char* name, uint32_t* size, void* buffer) {
  int32_t result = 0;
  TraceScope trace("ZUDOVI_ReadFile", &result);
  // A null buffer is allowed only with *size 0. That asks for the size: a 500-byte file then gives
  // kStatusNoMemory and *size 500.
  if (!name || !size || (!buffer && *size)) return result = kStatusBadArg;
  dlog("File name: %s; File size: %ld", name, static_cast<long>(*size));
  dlvl(1, "ZUDOVI_ReadFile: %s; size: %ld", name, static_cast<long>(*size));
  // ReadFileInternal overwrites *size, so the caller's capacity is kept here and put back before
  // each retry.
  uint32_t capacity = *size;
  result = ReadFileInternal(name, size, buffer);
  // Up to three reads in all. A short buffer ends the loop, since a retry cannot change the file's
  // size.
  for (uint32_t attempt = 1; result < 0 && attempt < kReadAttempts; ++attempt) {
    if (result == kStatusNoMemory) {
      dlog("Required buffer size: %ld", static_cast<long>(*size));
      break;
    }
    SLN_SetEventMode(1);  // the failed attempt's events are dropped
    env()->SleepMs(kPauseMs);
    *size = capacity;
    result = ReadFileInternal(name, size, buffer);
  }
  return result;
}

int32_t ReadFileEx(const char* name, uint32_t* bytes_read, char** data) {
  int32_t result = 0;
  TraceScope trace("SLN_ReadFileEx", &result);
  constexpr const char* kRoutine = "SLN_ReadFileEx";
  // On any failure before the allocation, *data is left as it was.
  if (!name || !bytes_read || !data) return result = kStatusBadArg;
  FileOptions opt;
  opt.open = FileOpen::kReadExisting;
  // Unlike ReadFile, it lets other readers share the file and makes only one attempt.
  opt.share = FileShare::kRead;
  std::unique_ptr<File> file;
  uint32_t err = env()->OpenFile(name, opt, &file);
  if (err != 0) return result = FileFailure(err, "CreateFile", name, kRoutine);
  uint32_t size = 0;
  if (!FileSize(file.get(), &size, &err)) return result = FileFailure(err, "GetFileSize", name, kRoutine);
  dlog("File name: %s; File size: %ld", name, static_cast<long>(size));
  *data = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
  if (!*data) {
    ReportFailure(static_cast<uint32_t>(kStatusNoMemory), "malloc", kRoutine);
    return result = kStatusNoMemory;
  }
  size_t got = 0;
  // Once allocated, *data stays with the caller even when the read fails, and *bytes_read still
  // tells how much arrived.
  uint32_t rc = size ? file->Read(*data, size, &got) : 0;
  *bytes_read = static_cast<uint32_t>(got);
  if (rc != 0) {
    ReportFailure(static_cast<uint32_t>(kStatusFailed), "ReadFile", kRoutine);
    result = kStatusFailed;
  } else if (got != size) {
    ReportFailure(static_cast<uint32_t>(kStatusFailed), "ReadFile: FileSize != (*pFileSize)", kRoutine);
    result = kStatusFailed;
  }
  file->Close();
  return result;
}

int32_t WriteFile(const char* name, uint32_t size, const void* data) {
  int32_t result = 0;
  TraceScope trace("ZUDOVI_WriteFile", &result);
  constexpr const char* kRoutine = "ZUDOVI_WriteFile";
  // Size 0 with null data is accepted and leaves an empty file.
  if (!name || (!data && size)) return result = kStatusBadArg;
  dlog("File name: %s; File size: %ld", name, static_cast<long>(size));
  FileOptions opt;
  // Creates the file or truncates an existing one, opened without sharing and written through.
  opt.open = FileOpen::kCreateAlways;
  opt.share = FileShare::kNone;
  opt.write_through = true;
  std::unique_ptr<File> file;
  uint32_t err = env()->OpenFile(name, opt, &file);
  if (err != 0) return result = FileFailure(err, "CreateFile", name, kRoutine);
  size_t put = 0;
  err = size ? file->Write(data, size, &put) : 0;
  if (err != 0) {
    SLN_LogEvent(1, err);
    ReportFailure(err, "WriteFile", kRoutine);
    result = kStatusFailed;
  } else if (put != size) {
    ReportFailure(static_cast<uint32_t>(kStatusFailed), "FileSize != dw", kRoutine);
    result = kStatusFailed;
  }
  err = file->Close();
  // A close error is reported only when the write itself succeeded, so the first failure is the
  // one returned.
  if (err != 0 && result == 0) result = FileFailure(err, "CloseHandle", name, kRoutine);
  return result;
}

// Each platform separator counts, so a name made only of a separator is refused as well.
bool IsPlainFileName(const char* s) {
  for (; *s; ++s)
    if (platform::IsPathSeparator(*s)) return false;
  return true;
}

int32_t SaveFile(const char* folder, const char* tag, const char* prefix, uint32_t number,
                 const void* data, uint32_t size, const BeforeNaming& before_naming) {
  int32_t result = 0;
  TraceScope trace("ZUDOVI_SaveFile", &result);
  // Data must be non-empty and must not begin with a zero byte; tag may be null or empty.
  if (!folder || !*folder || !prefix || !*prefix || !data || !*static_cast<const char*>(data) || size == 0)
    return result = kStatusBadArg;
  if (!IsPlainFileName(prefix) || (tag && !IsPlainFileName(tag))) return result = kStatusBadArg;

  // The name is formed in 272 bytes; the computer name takes what is left of 260.
  constexpr size_t kNameRoom = 272;
  std::string name = platform::WithSeparator(folder);
  // Marks where the file name begins, so before_naming gets the name without the folder.
  const size_t folder_size = name.size();
  name += prefix;
  name += "-" + std::to_string(number) + "-";
  std::string computer;
  // Example: with folder "C:\q\" (5) and "msg-7-" (6) the name holds 11 characters, so a computer
  // name of 249 or more is refused.
  if (!env()->ComputerName(&computer) || name.size() + computer.size() >= 260) return result = kStatusNoMemory;
  name += computer;
  int64_t now = env()->NowUnix();
  uint32_t seq = g_save_counter.fetch_add(1) + 1;
  char tail[160];
  // The tail is "-<Unix seconds>-<sequence>-<thread id in hex>", which stays far inside 160 bytes.
  std::snprintf(tail, sizeof tail, "-%u-%u-%lX", static_cast<uint32_t>(now), seq,
                static_cast<unsigned long>(env()->ThreadId()));
  name += tail;
  if (tag && *tag) name += std::string(".") + tag;
  name += ".eml";
  // This checks the full name after the tail, tag and ".eml" are added.
  if (name.size() >= kNameRoom) return result = kStatusNoMemory;
  dlog("File name: %s; File size: %ld", name.c_str(), static_cast<long>(size));
  // The ".tmp" suffix on an ".eml" name is what RemoveStaleSaveTemporaries looks for.
  std::string temp = SaveTemporaryName(name);

  ConsoleFileAction("Saving file", name.c_str());

  result = WriteFile(temp.c_str(), size, data);
  // Up to three writes of the temporary file, each one replacing what the last left behind.
  for (uint32_t attempt = 1; result != 0 && attempt < kWriteAttempts; ++attempt) {
    SLN_SetEventMode(1);
    env()->SleepMs(kPauseMs);
    result = WriteFile(temp.c_str(), size, data);
  }
  if (result != 0) {
    ReportFailure(static_cast<uint32_t>(result), "ZUDOVI_WriteFile", "ZUDOVI_SaveFile");
  } else if (before_naming && (result = before_naming(name.substr(folder_size))) != 0) {
    // The caller reported why.
  } else if (env()->RenameNoReplace(temp, name) == 0) {
    dlvl(1, "ZUDOVI_SaveFile: %s; size: %ld", name.c_str(), static_cast<long>(size));
    Console("TID:%lu, file saved. Size:%lu\n", static_cast<unsigned long>(env()->ThreadId()),
            static_cast<unsigned long>(size));
    return result = 0;
  } else {
    ReportFailure(static_cast<uint32_t>(kStatusFailed), "MoveFileEx", "ZUDOVI_SaveFile");
    result = kStatusFailed;
  }
  // Every failure after the temporary is named ends here: a failed write, a refusal from
  // before_naming, or a rename that found the name taken. In each case the partial or orphaned
  // temporary is removed.
  Console("Removing: %s\n", temp.c_str());
  env()->DeleteFile(temp);
  return result;
}

// Gives 0 both when folder is missing and when listing fails, the same as when nothing was
// removed.
int RemoveStaleSaveTemporaries(const char* folder, int64_t max_age_seconds) {
  if (!folder || !*folder) return 0;
  std::string base = folder;
  if (base.back() != '/') base += '/';
  std::vector<DirEntry> entries;
  if (env()->ListDir(base, "*.eml.tmp", &entries) != 0) return 0;
  const int64_t now = env()->NowUnix();
  int removed = 0;
  for (const DirEntry& e : entries) {
    // Only files strictly older than the limit go. With a limit of 3600, a file written 3600
    // seconds ago stays and one written 3601 seconds ago is removed.
    if (e.is_dir || now - e.mtime_unix <= max_age_seconds) continue;
    // Failed deletes are skipped and not counted.
    if (env()->DeleteFile(base + e.name) == 0) {
      dlog("Removed the temporary of a save cut short: %s", (base + e.name).c_str());
      ++removed;
    }
  }
  return removed;
}

}  // namespace stz

extern "C" {

int32_t ZUDOVI_ReadFile(const char* name, uint32_t* size, void* buffer) {
  // An exception such as std::bad_alloc becomes an event and kStatusFailed, and never reaches the
  // C caller.
  return stz::Guarded("ZUDOVI_ReadFile", stz::kStatusFailed, [&] { return stz::ReadFile(name, size, buffer); });
}

int32_t ZUDOVI_ReadFileEx(const char* name, uint32_t* bytes_read, char** data) {
  return stz::Guarded("ZUDOVI_ReadFileEx", stz::kStatusFailed, [&] { return stz::ReadFileEx(name, bytes_read, data); });
}

int32_t ZUDOVI_WriteFile(const char* name, uint32_t size, const void* data) {
  return stz::Guarded("ZUDOVI_WriteFile", stz::kStatusFailed, [&] { return stz::WriteFile(name, size, data); });
}

int32_t ZUDOVI_SaveFile(const char* folder, const char* tag, const char* prefix, uint32_t number,
                        const void* data, uint32_t size) {
  // Callers of the export cannot pass before_naming, so the save goes straight from the write to
  // the rename.
  return stz::Guarded("ZUDOVI_SaveFile", stz::kStatusFailed,
                      [&] { return stz::SaveFile(folder, tag, prefix, number, data, size); });
}

// A null out does nothing.
void ZUDOVI_UnixTimeToFileTime(int32_t t, FILETIME* out) {
  if (!out) return;
  const uint64_t ft = stz::platform::UnixToFileTime(t);
  // FILETIME keeps the 64-bit tick count as two 32-bit halves, low then high.
  out->dwLowDateTime = static_cast<uint32_t>(ft);
  out->dwHighDateTime = static_cast<uint32_t>(ft >> 32);
}

int64_t ZUDOVI_FileTimeToUnixTime(const FILETIME* ft) {
  // -1 stands for failure: a null pointer, a time before 1970, or a time past the last
  // representable second.
  if (!ft) return -1;
  uint64_t ticks = (static_cast<uint64_t>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
  const int64_t unix_time = stz::platform::FileTimeToUnix(ticks);
  // Read back through local time, the calendar covers 1970 to 3000 only.
  constexpr int64_t kLastRepresentable = 32535215999LL;  // 3000-12-31 23:59:59
  if (unix_time < 0 || unix_time > kLastRepresentable) return -1;
  return unix_time;
}

}  // extern "C"
