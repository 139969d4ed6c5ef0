/*
 * Stores attachments as files in a folder, each beside a ".meta" text file, and tracks which
 * delivery keys were stored. WriteAttachmentFile picks a free name by numbering, claims the
 * metadata file before the content, and never overwrites. BeginKeyedFiles and WriteDeliveryMark
 * bracket a keyed delivery: a ".pending" marker in ".delivered/" is created first and, after the
 * files are written, the final mark follows and the marker goes. A pending marker found at the
 * start means an earlier run stopped midway, so that key's files are removed first.
 */
#include "platform/store/attachment_files.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/os/env.h"
#include "platform/os/path.h"
#include "platform/qncom/state_files.h"
#include "platform/store/store_api.h"

namespace stz::store {
namespace {

using platform::env;

// A 180-byte name plus " (99)" and ".meta" stays well under common 255-byte name limits.
constexpr size_t kMaxNameBytes = 180;  // leaves room for " (n)" and ".meta"
constexpr char kMarkFolder[] = ".delivered/";
constexpr char kPending[] = ".pending";

// Used both to write and to search for the key, so a search matches exactly the written line,
// newline included.
std::string KeyLine(const std::string& key) { return "Key: " + key + "\n"; }

// A metadata value on one line.
std::string OneLine(const char* text) {
  std::string v = text ? text : "";
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  return v;
}

// The File line always comes first, so the Key line is always preceded by a newline, which
// RemoveKeyedFiles relies on.
std::string Metadata(const SGW_FILE_EXT& f, const std::string& stored) {
  std::string m;
  m += "File: " + OneLine(stored.c_str()) + "\n";
  m += "Name: " + OneLine(f.pszFileName) + "\n";
  m += "Size: " + std::to_string(f.cbContent) + "\n";
  char flags[32];
  // Flags are written in upper-case hex, so 26 appears as "Flags: 0x1A".
  std::snprintf(flags, sizeof flags, "Flags: 0x%X\n", f.dwFlags);
  m += flags;
  m += "From: " + OneLine(f.pszFromType) + ":" + OneLine(f.pszFromAddr) + "\n";
  for (uint32_t i = 0; i < f.cRecipients; ++i)
    m += "To: " + OneLine(f.pRecipients[i].pszType) + ":" + OneLine(f.pRecipients[i].pszAddr) + "\n";
  if (f.pszDeliveryKey) m += KeyLine(f.pszDeliveryKey);
  return m;
}

// kCreateNew fails when the file exists, which makes creation a claim on the name; empty data
// skips the write, so empty marker files can be made.
uint32_t CreateAndWrite(const std::string& path, std::string_view data) {
  std::unique_ptr<platform::File> file;
  platform::FileOptions opt;
  opt.open = platform::FileOpen::kCreateNew;
  opt.share = platform::FileShare::kNone;
  uint32_t err = env()->OpenFile(path, opt, &file);
  if (err != 0) return err;
  size_t put = 0;
  err = data.empty() ? 0 : file->Write(data.data(), data.size(), &put);
  uint32_t close_err = file->Close();
  if (err == 0) err = close_err;
  if (err != 0) env()->DeleteFile(path);  // never leave half a file behind
  return err;
}

uint32_t MakeFolder(const std::string& folder) {
  if (env()->DirExists(folder)) return 0;
  // Each prefix ending before a separator is created in turn, starting at index 1 so a leading
  // separator is never a prefix; failures on parents are ignored here.
  for (size_t pos = 1; pos < folder.size(); ++pos) {
    if (!platform::IsPathSeparator(folder[pos])) continue;
    std::string part = folder.substr(0, pos);
    if (!env()->DirExists(part)) env()->CreateDir(part);
  }
  // Fails only when the folder still does not exist afterwards, so a folder created concurrently
  // counts as success.
  if (!env()->DirExists(folder) && env()->CreateDir(folder) != 0 && !env()->DirExists(folder))
    return platform::kErrPathNotFound;
  return 0;
}

}  // namespace

// n 0 keeps the name; "report.pdf" with 2 gives "report (2).pdf", "a.tar.gz" gives "a.tar (1).gz",
// and ".profile" or "x", having no usable dot, give ".profile (1)" and "x (1)".
std::string NumberedName(const std::string& name, int n) {
  if (n == 0) return name;
  size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  return name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
}

// Keeps only what follows the last slash or backslash, stops at a NUL and turns control characters
// into '_'. "." and ".." are refused; an empty result such as from "dir/" becomes "attachment". A
// longer name is cut to 180 bytes keeping an extension of up to 16 bytes with its dot, so a
// 200-byte name ending ".pdf" keeps its first 176 bytes plus ".pdf".
bool SafeAttachmentName(std::string_view name, std::string* out) {
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string n;
  for (char c : name) {
    if (c == '\0') break;
    n += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '_' : c;
  }
  if (n == "." || n == "..") return false;
  if (n.empty()) n = "attachment";
  if (n.size() > kMaxNameBytes) {
    size_t dot = n.rfind('.');
    std::string ext = (dot != std::string::npos && n.size() - dot <= 16) ? n.substr(dot) : "";
    n = n.substr(0, kMaxNameBytes - ext.size()) + ext;
  }
  *out = n;
  return true;
}

uint32_t WriteAttachmentFile(const std::string& folder, const SGW_FILE_EXT& f, std::string* stored) {
  // Refuses a nonzero size without content and a nonzero recipient count without recipients.
  if ((f.cbContent > 0 && !f.pContent) || (f.cRecipients > 0 && !f.pRecipients)) return kStoreRefused;
  if (f.pszDeliveryKey && !IsDeliveryKey(f.pszDeliveryKey)) return kStoreRefused;
  std::string base;
  if (!SafeAttachmentName(f.pszFileName ? f.pszFileName : "", &base)) return kStoreRefused;
  if (uint32_t err = MakeFolder(folder)) return err;

  // Null content with zero size becomes an empty view.
  std::string_view content(f.pContent ? f.pContent : "", f.cbContent);
  for (int n = 0; n < kMaxNumberedNames; ++n) {
    std::string name = NumberedName(base, n);
    std::string path = folder + name;
    // The metadata name is claimed first, so that an attachment that is
    // itself called "x.meta" never takes the metadata of "x".
    uint32_t err = CreateAndWrite(path + ".meta", Metadata(f, name));
    // A taken metadata name moves on to the next number.
    if (err == platform::kErrFileExists || err == platform::kErrAlreadyExists) continue;
    if (err != 0) return err;
    err = CreateAndWrite(path, content);
    if (err == 0) {
      *stored = name;
      return 0;
    }
    // A failed content write gives back the claimed metadata; a taken content name moves on to the
    // next number, any other error is returned.
    env()->DeleteFile(path + ".meta");
    if (err != platform::kErrFileExists && err != platform::kErrAlreadyExists) return err;
  }
  // Every numbered name up to kMaxNumberedNames was taken.
  return platform::kErrFileExists;
}

namespace {

// Files whose metadata names the key, with their metadata; each attachment
// writes its metadata first, so none is missed.
uint32_t RemoveKeyedFiles(const std::string& folder, const std::string& key) {
  std::vector<platform::DirEntry> metas;
  if (uint32_t err = env()->ListDir(folder, "*.meta", &metas)) return err;
  for (const platform::DirEntry& meta : metas) {
    std::string text;
    // Folders and unreadable metadata files are skipped.
    if (meta.is_dir || qncom::ReadWholeFile(folder + meta.name, &text) != 0) continue;
    // Metadata values are kept to one line, so only the real Key line can follow a newline; the
    // trailing newline keeps key "a" from matching "Key: ab".
    if (text.find("\n" + KeyLine(key)) == std::string::npos) continue;
    const std::string file = meta.name.substr(0, meta.name.size() - std::strlen(".meta"));
    // A missing content file is tolerated; the metadata is deleted last, so after a failure it is
    // still there to be found on the next attempt.
    uint32_t err = env()->DeleteFile(folder + file);
    if (err != 0 && err != platform::kErrNotFound) return err;
    if ((err = env()->DeleteFile(folder + meta.name)) != 0) return err;
  }
  return 0;
}

bool IsExists(uint32_t err) { return err == platform::kErrFileExists || err == platform::kErrAlreadyExists; }

}  // namespace

uint32_t BeginKeyedFiles(const std::string& folder, const std::string& key) {
  // A key with a final mark is refused before anything is created.
  if (HasDeliveryMark(folder, key)) return kStoreAlreadyDelivered;
  if (uint32_t err = MakeFolder(folder + kMarkFolder)) return err;
  const uint32_t err = CreateAndWrite(folder + kMarkFolder + key + kPending, "");
  // The pending marker is kept, so WriteDeliveryMark removes it after this run succeeds.
  if (IsExists(err)) return RemoveKeyedFiles(folder, key);  // an earlier run was cut short
  return err;
}

uint32_t WriteDeliveryMark(const std::string& folder, const std::string& key) {
  if (uint32_t err = MakeFolder(folder + kMarkFolder)) return err;
  const uint32_t err = CreateAndWrite(folder + kMarkFolder + key, "");
  // An existing final mark means the key was already delivered; the pending marker is removed only
  // after the mark is written, and a failure to remove it is ignored.
  if (IsExists(err)) return kStoreAlreadyDelivered;
  if (err == 0) env()->DeleteFile(folder + kMarkFolder + key + kPending);
  return err;
}

bool HasDeliveryMark(const std::string& folder, const std::string& key) {
  // Only the final mark counts; a pending marker alone does not.
  return env()->FileExists(folder + kMarkFolder + key);
}

}  // namespace stz::store
