/*
 * Resolves where the gateway store keeps its data from the application configuration, reading the
 * configuration again on every call. Each public function first asks for an explicit configured
 * value. When that read fails or gives empty text, it derives a default instead: the database path
 * from the home file helper and the configuration's profile, or the folder from the mail root or
 * the home environment variable.
 */
#include "platform/store/store_settings.h"

#include <cstdint>
#include <cctype>
#include <cstring>

#include "platform/os/env.h"
#include "platform/os/path.h"
#include "platform/qncom/qncom.h"

namespace stz::store {
namespace {

constexpr uint32_t kPathRoom = 4096;
constexpr char kRootPath[] = "Software\\QUENTARA\\stelvin-gw-M";

std::string ReadString(const char* name) {
  char buf[kPathRoom] = {};
  // Any nonzero status from the reader counts as not configured, so callers cannot tell a missing
  // value from a failed read.
  if (SLN_ConfReadString(SLN_GetConfig(0), name, buf, sizeof buf) != 0) return {};
  // Forces termination in case the reader filled all 4096 bytes without a NUL.
  buf[sizeof buf - 1] = '\0';
  return buf;
}

std::string WithSlash(std::string dir) {
  // Appends the platform separator only when the text ends in neither kind of slash; an empty
  // directory stays empty.
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += platform::kPathSeparator;
  return dir;
}

// The profile the configuration runs under, made safe for a file name.
std::string ProfileTag() {
  char root[kPathRoom] = {};
  if (SLN_ConfGetRootPath(root) != 0) return {};
  size_t base = std::strlen(kRootPath);
  // Only a root path that is kRootPath followed by a backslash names a profile; kRootPath itself,
  // or any other path, gives no tag.
  if (std::strncmp(root, kRootPath, base) != 0 || root[base] != '\\') return {};
  std::string tag;
  for (const char* p = root + base + 1; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Every character other than letters, digits, '-', '_' and '.' becomes '_', so a profile key
    // "My Team\\A" gives "My_Team_A".
    tag += (std::isalnum(c) || c == '-' || c == '_' || c == '.') ? static_cast<char>(c) : '_';
  }
  return tag;
}

}  // namespace

std::string StoreDatabasePath() {
  std::string configured = ReadString("StoreDatabase");
  if (!configured.empty()) return configured;
  std::string profile = ProfileTag();
  // With the profile "My_Team" this asks for "store-My_Team.db"; without a profile it asks for
  // "store.db".
  return qncom::HomeFile(profile.empty() ? "store.db" : "store-" + profile + ".db");
}

bool StoreDatabaseMode() {
  uint32_t mode = 1;
  // A failed read keeps database mode; any nonzero stored value also means database mode.
  if (SLN_ConfReadDWORD(SLN_GetConfig(0), "StoreMode", &mode) != 0) return true;
  return mode != 0;
}

std::string StoreFolder() {
  std::string configured = ReadString("StoreFolder");
  if (!configured.empty()) return WithSlash(configured);
  std::string root = ReadString("INITmail_root");
  // If root is still empty after this, WithSlash leaves it empty and the result is "Store" plus
  // the separator.
  if (root.empty()) platform::env()->GetEnv(platform::kHomeVariable, &root);
  return WithSlash(WithSlash(root) + "Store");
}

}  // namespace stz::store
