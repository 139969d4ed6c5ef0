#include "tools/zudovi/spool_carrier.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/os/env.h"
#include "platform/os/path.h"
#include "platform/qncom/state_files.h"

namespace zudovi_tool {
namespace {

using stz::platform::DirEntry;
using stz::platform::env;
using stz::platform::File;
using stz::platform::FileOpen;
using stz::platform::FileOptions;
using stz::platform::FileShare;

constexpr const char* kTempSuffix = ".spool.tmp";
constexpr size_t kMaxNameBytes = 255;  // of one path component
constexpr int kMaxNumbered = 1000;
constexpr size_t kCopyChunk = 1 << 20;

// Tests kill the process at a named point of a delivery (mid-temp, temp,
// rename, sent) to prove that no instant leaves a partial file behind.
bool KillPointIs(const char* point) {
  static const std::string kill_at = [] {
    std::string value;
    return env()->GetEnv("ZUDOVI_SPOOL_KILL_AT", &value) ? value : std::string();
  }();
  return kill_at == point;
}
// Ends the process at once, as a kill does: nothing flushed, nothing cleaned up.
[[noreturn]] void Die() {
#ifdef SIGKILL
  std::raise(SIGKILL);
#endif
  std::_Exit(137);
}
void KillPoint(const char* point) {
  if (KillPointIs(point)) Die();
}

std::string ErrorText(uint32_t err) {
  std::string text = stz::platform::SystemErrorText(err);
  return (text.empty() ? "error" : text) + " (" + std::to_string(err) + ")";
}

// Not "*.eml", so the receiving worker never takes it; a leading dot keeps it
// out of sight, and the cut keeps it within one path component.
std::string TempName(const std::string& name) {
  return "." + name.substr(0, kMaxNameBytes - 1 - std::string(kTempSuffix).size()) + kTempSuffix;
}

// name, then "stem-1.rest", "stem-2.rest", ...: the part before the first
// dot changes, as the receiver names its trash copy after that part.
std::string NumberedName(const std::string& name, int n) {
  if (n == 0) return name;
  size_t dot = name.find('.', 1);
  if (dot == std::string::npos) dot = name.size();
  const std::string suffix = "-" + std::to_string(n);
  std::string stem = name.substr(0, dot);
  const std::string rest = name.substr(dot);
  // Cut the stem to fit; a name whose rest alone is too long fails at the rename.
  if (stem.size() + suffix.size() + rest.size() > kMaxNameBytes && suffix.size() + rest.size() < kMaxNameBytes)
    stem.resize(kMaxNameBytes - suffix.size() - rest.size());
  return stem + suffix + rest;
}

// Renames from into folder under name, or the first numbered form of it
// that is free: a file already there is never replaced. The new name is on
// disk with its folder when this returns 0.
uint32_t RenameUnique(const std::string& from, const std::string& folder, const std::string& name,
                      std::string* target) {
  uint32_t err = stz::platform::kErrAlreadyExists;
  for (int n = 0; n < kMaxNumbered; ++n) {
    *target = stz::platform::JoinPath(folder, NumberedName(name, n));
    err = env()->RenameNoReplace(from, *target);
    if (err != stz::platform::kErrAlreadyExists && err != stz::platform::kErrFileExists) return err;
  }
  return err;
}

// Copies source into a new file at target, on disk when it returns 0, a
// piece at a time: a queue file may be larger than memory should hold.
// *read_failed tells a fault of the source from one of the target; a
// target that was made is removed again on failure.
uint32_t CopyDurably(const std::string& source, const std::string& target, uint64_t* bytes, bool* read_failed) {
  *bytes = 0;
  *read_failed = true;
  FileOptions in_opt;
  in_opt.open = FileOpen::kReadExisting;
  std::unique_ptr<File> in;
  if (uint32_t err = env()->OpenFile(source, in_opt, &in)) return err;
  uint64_t size = 0;
  uint32_t err = 0;
  if (!in->Size(&size, &err)) return err;

  *read_failed = false;
  FileOptions out_opt;
  out_opt.open = FileOpen::kCreateAlways;
  out_opt.share = FileShare::kNone;
  out_opt.write_through = true;
  std::unique_ptr<File> out;
  if ((err = env()->OpenFile(target, out_opt, &out)) != 0) return err;
  const bool die_midway = KillPointIs("mid-temp");
  std::string buf(die_midway ? std::max<uint64_t>(size / 2, 1) : kCopyChunk, '\0');
  for (;;) {
    size_t got = 0, put = 0;
    if ((err = in->Read(buf.data(), buf.size(), &got)) != 0) {
      *read_failed = true;
      break;
    }
    if (got == 0) break;
    if ((err = out->Write(buf.data(), got, &put)) != 0) break;
    *bytes += got;
    if (die_midway) Die();
  }
  if (!err) err = out->Close();
  if (err) {  // what was written is of no use; the file is ours, we made it
    out.reset();
    env()->DeleteFile(target);
  }
  return err;
}

}  // namespace

void SpoolCarrier::Log(const std::string& text) {
  const std::string line = stz::qncom::UtcTimestamp(env()->NowUnix()) + " " + stz::qncom::OneLine(text) + "\n";
  stz::qncom::AppendToFile(log_path_, line);
}

void SpoolCarrier::Fail(const std::string& name, const std::string& reason) {
  const std::string line = name.empty() ? reason : "kept " + name + " in Out: " + reason;
  auto [it, fresh] = last_failure_.try_emplace(name, line);
  if (!fresh && it->second == line) return;
  it->second = line;
  Log(line);
}

void SpoolCarrier::Forget(const std::string& name) {
  last_failure_.erase(name);
  awaiting_sent_.erase(name);
}

// The peer folder must be there and must not be Out itself, which would
// carry every file round in circles.
bool SpoolCarrier::CheckPeer(const SpoolFolders& folders) {
  std::string failure;
  if (folders.peer_in.empty())
    failure = "no peer In folder configured (\"SpoolPeerIn\")";
  else if (stz::platform::WithoutSeparator(folders.peer_in) == stz::platform::WithoutSeparator(folders.out))
    failure = "the peer In folder " + folders.peer_in + " is this gateway's Out";
  else if (!env()->DirExists(folders.peer_in))
    failure = "the peer In folder " + folders.peer_in + " does not exist";
  if (!failure.empty() && failure != peer_failure_) Log("waiting: " + failure);
  if (failure.empty() && !peer_failure_.empty()) Log("the peer In folder " + folders.peer_in + " is there");
  peer_failure_ = failure;
  return failure.empty();
}

void SpoolCarrier::RemoveStaleTemps(const std::string& peer_in) {
  std::vector<DirEntry> temps;
  if (env()->ListDir(peer_in, std::string(".*") + kTempSuffix, &temps) != 0) return;
  for (const DirEntry& t : temps) {
    if (t.is_dir) continue;
    const std::string path = stz::platform::JoinPath(peer_in, t.name);
    const uint32_t err = env()->DeleteFile(path);
    Log(err ? "cannot remove the stale temporary " + path + ": " + ErrorText(err)
            : "removed the stale temporary " + path);
  }
}

SpoolPassResult SpoolCarrier::Pass(const SpoolFolders& folders, const std::function<bool()>& stop) {
  SpoolPassResult result;
  std::vector<DirEntry> files;
  if (uint32_t err = env()->ListDir(folders.out, "*.eml", &files)) {
    Fail("", "cannot list " + folders.out + ": " + ErrorText(err));
    result.failed = 1;
    return result;
  }
  // What is no longer in Out needs no memory of its failures (nor has a
  // listing that worked).
  std::set<std::string> present;
  for (const DirEntry& f : files) present.insert(f.name);
  std::erase_if(last_failure_, [&](const auto& kv) { return !present.count(kv.first); });
  std::erase_if(awaiting_sent_, [&](const std::string& n) { return !present.count(n); });

  const bool peer_ok = CheckPeer(folders);
  if (peer_ok && folders.peer_in != cleaned_peer_) {
    RemoveStaleTemps(folders.peer_in);
    cleaned_peer_ = folders.peer_in;
  }
  for (const DirEntry& f : files) {
    if (stop()) break;
    if (f.is_dir) continue;
    if (awaiting_sent_.count(f.name)) {
      MoveToSent(folders, f.name);
    } else if (!peer_ok) {
      ++result.failed;
      continue;
    } else if (Carry(folders, f.name)) {
      ++result.carried;
    }
    if (last_failure_.count(f.name)) ++result.failed;
  }
  return result;
}

// True when the file was delivered to the peer; a vanished file says nothing.
bool SpoolCarrier::Carry(const SpoolFolders& folders, const std::string& name) {
  const std::string source = stz::platform::JoinPath(folders.out, name);
  DirEntry st;
  if (uint32_t err = env()->Stat(source, &st)) {
    if (err != stz::platform::kErrNotFound && err != stz::platform::kErrPathNotFound)
      Fail(name, "cannot read it: " + ErrorText(err));
    return false;
  }
  if (!env()->FileExists(source)) {  // a pipe or a device would block or never end
    Fail(name, "not a regular file");
    return false;
  }
  const std::string temp = stz::platform::JoinPath(folders.peer_in, TempName(name));
  uint64_t bytes = 0;
  bool read_failed = false;
  if (uint32_t err = CopyDurably(source, temp, &bytes, &read_failed)) {
    if (!read_failed)
      Fail(name, "cannot write " + temp + ": " + ErrorText(err));
    else if (err != stz::platform::kErrNotFound)  // taken away meanwhile
      Fail(name, "cannot read it: " + ErrorText(err));
    return false;
  }
  KillPoint("temp");
  std::string target;
  if (uint32_t err = RenameUnique(temp, folders.peer_in, name, &target)) {
    env()->DeleteFile(temp);
    Fail(name, "cannot rename " + temp + " to " + target + ": " + ErrorText(err));
    return false;
  }
  Log("carried " + name + " -> " + target + " (" + std::to_string(bytes) + " bytes)");
  KillPoint("rename");
  MoveToSent(folders, name);
  return true;
}

// Until the file is in Sent it is only moved, never delivered again.
void SpoolCarrier::MoveToSent(const SpoolFolders& folders, const std::string& name) {
  const std::string source = stz::platform::JoinPath(folders.out, name);
  std::string target;
  const uint32_t err = RenameUnique(source, folders.sent, name, &target);
  DirEntry st;
  if (err && env()->Stat(source, &st) != 0) {  // taken away meanwhile: nothing left to do
    Forget(name);
    return;
  }
  if (err) {
    awaiting_sent_.insert(name);
    Fail(name, "delivered, but cannot move it to " + target + ": " + ErrorText(err));
    return;
  }
  Forget(name);
  KillPoint("sent");
}

}  // namespace zudovi_tool
