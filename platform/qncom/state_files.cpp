/*
 * Locates the state folder and reads, appends and replaces the text files in it. HomeDir takes the
 * folder given to UseHomeDir, else STZUDOVI_HOME, else ".stzudovi" under the user's home; HomeFile
 * joins relative paths onto that. Reads and appends wait out sharing conflicts through
 * OpenWaiting, while WriteFileReplacing writes a ".tmp" sibling and renames it over the target.
 * Results are error codes, 0 for success.
 */
#include "platform/qncom/state_files.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

#include "platform/os/env.h"
#include "platform/os/path.h"
#include "platform/qncom/qncom.h"

namespace stz::qncom {

using platform::env;

namespace {
std::mutex g_home_mu;
// Guarded by g_home_mu; empty means no folder was given.
std::string g_home_given;
}  // namespace

void UseHomeDir(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_home_mu);
  g_home_given = dir;
}

std::string HomeDir() {
  std::string home;
  {
    std::lock_guard<std::mutex> lock(g_home_mu);
    home = g_home_given;
  }
  // A given folder wins over STZUDOVI_HOME; an environment value that is set but empty falls
  // through to the user's home.
  if (!home.empty() || (env()->GetEnv("STZUDOVI_HOME", &home) && !home.empty())) {
    return platform::WithoutSeparator(home);
  }
  std::string user_home;
  // Without a usable home variable the state folder becomes "./.stzudovi", relative to the current
  // folder.
  if (!env()->GetEnv(platform::kHomeVariable, &user_home) || user_home.empty()) user_home.assign(1, '.');
  return platform::JoinPath(platform::WithoutSeparator(user_home), ".stzudovi");
}

std::string HomeFile(const std::string& rel) { return platform::JoinPath(HomeDir(), rel); }

namespace {
// Another process holds a log or the registry only for one append or one
// rename: a sharing conflict is waited out, for about 5 seconds at most.
uint32_t OpenWaiting(const std::string& path, const platform::FileOptions& opt,
                     std::unique_ptr<platform::File>* f) {
  uint32_t err = 0;
  // 1000 tries 5 ms apart give the 5 seconds; success or any error other than a sharing violation
  // ends the loop at once.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    err = env()->OpenFile(path, opt, f);
    if (err != platform::kErrSharingViolation) break;
    env()->SleepMs(5);
  }
  return err;
}

uint32_t CreateDirTree(const std::string& path) {
  if (path.empty() || env()->DirExists(path)) return 0;
  size_t slash = platform::LastSeparator(path);
  // Parents are created first by recursion; slash > 0 stops at the root, so "/x/y" creates "/x"
  // and then "/x/y" without ever trying "".
  if (slash != std::string::npos && slash > 0) {
    if (uint32_t err = CreateDirTree(path.substr(0, slash))) return err;
  }
  uint32_t err = env()->CreateDir(path, 0700);
  // Another process creating the folder between the check and the create counts as success.
  if (err == platform::kErrAlreadyExists && env()->DirExists(path)) return 0;
  return err;
}
}  // namespace

uint32_t EnsureHome() { return CreateDirTree(HomeDir()); }

uint32_t EnsureHomeDir(const std::string& rel) {
  if (uint32_t err = EnsureHome()) return err;
  return CreateDirTree(HomeFile(rel));
}

std::vector<std::string> StatePrivacyWarnings() {
  struct Part {
    std::string path;
    const char* what;
    const char* fix;
  } parts[] = {{HomeDir(), "The state folder", "chmod 700"},
               {HomeFile("registry.reg"), "The registry file", "chmod 600"}};
  std::vector<std::string> out;
  for (const Part& p : parts) {
    platform::DirEntry st;
    // Skipped when the path cannot be stat'ed or has no group or other bits; mode 0755 gives 0755
    // & 077 = 055, so it warns with "0755".
    if (env()->Stat(p.path, &st) != 0 || (st.mode & 077) == 0) continue;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", st.mode & 07777);
    out.push_back(std::string(p.what) + " " + p.path + " is open to other users (mode " + mode +
                  ") and holds passwords; make it owner-only (" + p.fix + ")");
  }
  return out;
}

uint32_t ReadWholeFile(const std::string& path, std::string* out) {
  std::unique_ptr<platform::File> f;
  platform::FileOptions opt;
  opt.open = platform::FileOpen::kReadExisting;
  opt.share = platform::FileShare::kRead;
  if (uint32_t err = OpenWaiting(path, opt, &f)) return err;
  // Cleared only after the open succeeds; a read error returns with the part read so far left in
  // out.
  out->clear();
  char buf[65536];
  for (;;) {
    size_t got = 0;
    if (uint32_t rerr = f->Read(buf, sizeof buf, &got)) return rerr;
    if (got == 0) break;
    out->append(buf, got);
  }
  return f->Close();
}

uint32_t AppendToFile(const std::string& path, const std::string& text) {
  std::unique_ptr<platform::File> f;
  platform::FileOptions opt;
  opt.open = platform::FileOpen::kAppendAlways;
  opt.share = platform::FileShare::kNone;
  opt.mode = 0600;
  if (uint32_t err = OpenWaiting(path, opt, &f)) return err;
  size_t put = 0;
  uint32_t err = f->Write(text.data(), text.size(), &put);
  uint32_t cerr = f->Close();
  // A write error is reported ahead of a close error.
  return err ? err : cerr;
}

uint32_t WriteFileReplacing(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  std::unique_ptr<platform::File> f;
  platform::FileOptions opt;
  opt.open = platform::FileOpen::kCreateAlways;
  opt.share = platform::FileShare::kNone;
  opt.write_through = true;
  opt.mode = 0600;
  env()->DeleteFile(tmp);  // one left behind keeps its mode when truncated, and becomes the file
  if (uint32_t err = env()->OpenFile(tmp, opt, &f)) return err;
  size_t put = 0;
  uint32_t err = f->Write(text.data(), text.size(), &put);
  uint32_t cerr = f->Close();
  // The rename happens only when both write and close succeeded, and the temporary file is removed
  // after any failure.
  if (!err) err = cerr;
  if (!err) err = env()->RenameReplace(tmp, path);
  if (err) env()->DeleteFile(tmp);
  return err;
}

std::string UtcTimestamp(int64_t unix_time) {
  std::time_t t = static_cast<std::time_t>(unix_time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the corrections.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

}  // namespace stz::qncom
