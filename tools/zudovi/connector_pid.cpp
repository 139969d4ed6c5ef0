/*
 * Keeps one connector per profile. Acquire creates the run folder, takes the exclusive lock file
 * through TakeLockFile, and only then writes this process's id into the pid file; Release undoes
 * these steps in the opposite order. ProbeConnector checks from outside whether a connector runs
 * by trying to open the lock file: a sharing violation means another process holds it. Both sides
 * build their paths from the same BasePath, so a profile always maps to the same pair of files.
 */
#include "tools/zudovi/connector_pid.h"

#include <cstdlib>

#include "platform/qncom/qncom.h"
#include "platform/qncom/state_files.h"
#include "tools/zudovi/lock_file.h"
#include "tools/zudovi/profile_arg.h"

namespace zudovi_tool {
namespace {

using stz::platform::env;
using stz::platform::FileOpen;
using stz::platform::FileOptions;
using stz::platform::FileShare;

std::string BasePath(const std::string& profile) {
  // With profile "a" this is run/connector_a below the state folder; an empty profile gives
  // run/connector.
  return stz::qncom::HomeFile(Suffixed("run/connector", profile, "_"));
}

int64_t ReadPid(const std::string& path) {
  std::string text;
  // A missing or unreadable pid file gives 0, which callers show as no pid; text that is not a
  // number gives 0 through atoll as well.
  if (stz::qncom::ReadWholeFile(path, &text) != 0) return 0;
  return std::atoll(text.c_str());
}

std::string ErrorText(uint32_t err) {
  std::string text = stz::platform::SystemErrorText(err);
  return "error " + std::to_string(err) + (text.empty() ? "" : ": " + text);
}

}  // namespace

ConnectorPidFile::ConnectorPidFile(const std::string& profile)
    : pid_path_(BasePath(profile) + ".pid"), lock_path_(BasePath(profile) + ".lock") {}

bool ConnectorPidFile::Acquire(std::string* why) {
  if (uint32_t err = stz::qncom::EnsureHomeDir("run")) {
    *why = "cannot make the folder " + stz::qncom::HomeFile("run") + " (" + ErrorText(err) + ")";
    return false;
  }
  uint32_t err = TakeLockFile(lock_path_, &lock_);
  // The lock is still held after the retries in TakeLockFile; the pid only adds detail to the
  // message and may be 0.
  if (err == stz::platform::kErrSharingViolation) {
    const int64_t pid = ReadPid(pid_path_);
    *why = "a connector runs already" + (pid ? " (pid " + std::to_string(pid) + ")" : std::string()) +
           "; stop it first";
    return false;
  }
  if (err) {
    *why = "cannot lock " + lock_path_ + " (" + ErrorText(err) + ")";
    return false;
  }
  err = stz::qncom::WriteFileReplacing(pid_path_, std::to_string(env()->ProcessId()) + "\n");
  if (err) {
    // Gives the lock back so that a failed start leaves no held lock behind.
    lock_.reset();
    *why = "cannot write " + pid_path_ + " (" + ErrorText(err) + ")";
    return false;
  }
  return true;
}

void ConnectorPidFile::Release() {
  if (!lock_) return;
  // The pid file goes first: under the lock, no other connector writes it.
  env()->DeleteFile(pid_path_);
  lock_->Close();
  lock_.reset();
}

ConnectorProbe ProbeConnector(const std::string& profile) {
  ConnectorProbe probe;
  const std::string base = BasePath(profile);
  probe.pid = ReadPid(base + ".pid");
  FileOptions opt;
  opt.open = FileOpen::kReadExisting;
  opt.share = FileShare::kRead;
  std::unique_ptr<stz::platform::File> lock;
  // Any other result, including a successful open or a missing lock file, counts as not running;
  // an opened handle goes away with lock at return.
  probe.running = env()->OpenFile(base + ".lock", opt, &lock) == stz::platform::kErrSharingViolation;
  return probe;
}

}  // namespace zudovi_tool
