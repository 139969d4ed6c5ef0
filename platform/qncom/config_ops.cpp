// The configuration operations: by handle (the application's key in the
// machine's part) and by key path with a hive selector.
#include <cstring>
#include <string>

#include "platform/os/env.h"
#include "platform/qncom/event_sink.h"
#include "platform/qncom/qncom.h"
#include "platform/qncom/registry_store.h"
#include "platform/qncom/secrets.h"

// The only valid handle is the address of g_config, and its contents are never read.
struct QnConfig {
  int unused = 0;
};

namespace stz::qncom {
namespace {

using platform::kErrInvalidHandle;
using platform::kErrInvalidParameter;
// Returned when a stored value has the other type than the one asked for.
constexpr uint32_t kErrInvalidData = 13;
// Returned by ReadString when the text and its terminator do not fit the caller's buffer.
constexpr uint32_t kErrMoreData = 234;
// The buffer size that SLN_ConfGetRootPath assumes the caller passed, terminator included.
constexpr size_t kMaxPath = 260;

QnConfig g_config;  // the one configuration of the process; trivially constructed

// Takes the fixed root and appends the process profile as a subkey when one is set, so a profile
// "alpha" gives root + "\alpha". Because ProcessProfile changes as sessions open and close, two
// calls can return different paths.
std::string RootPath() {
  std::string root = "Software\\QUENTARA\\stelvin-gw-M";
  std::string profile = ProcessProfile();
  if (!profile.empty()) root += "\\" + profile;
  return root;
}

bool HasLineBreak(const char* s) { return std::strpbrk(s, "\r\n") != nullptr; }

// The full registry path of a key of a hive; empty for a bad selector.
std::string HivePath(const char* key, uint32_t hive) {
  // Callers turn the empty result for any other selector into kErrInvalidParameter.
  if (hive != kHiveMachine && hive != kHiveUser) return "";
  return std::string(hive == kHiveUser ? "HKEY_CURRENT_USER\\" : "HKEY_LOCAL_MACHINE\\") + key;
}

// Handle-based operations always work under the machine hive, and the path is recomputed on each
// call.
std::string AppKey() { return "HKEY_LOCAL_MACHINE\\" + RootPath(); }

// Store errors pass through unchanged, and *out is written only on success.
uint32_t ReadDword(const std::string& key, const char* name, uint32_t* out) {
  if (!name || !out) return kErrInvalidParameter;
  RegValue v;
  if (uint32_t err = RegistryStore::Instance().Get(key, name, &v)) return err;
  if (v.type != RegType::kDword) return kErrInvalidData;
  *out = v.dword;
  return 0;
}

uint32_t ReadString(const std::string& key, const char* name, char* out, uint32_t size) {
  if (!name || !out || size == 0) return kErrInvalidParameter;
  RegValue v;
  if (uint32_t err = RegistryStore::Instance().Get(key, name, &v)) return err;
  if (v.type != RegType::kString) return kErrInvalidData;
  // The secret is remembered before the size check, so a value too long for the buffer is still
  // masked in later logs.
  if (IsSecretValueName(name)) RememberSecret(v.text);
  // The size counts the terminator: a 5-character text needs size 6 or more, and with size 5 out
  // is left untouched.
  if (v.text.size() + 1 > size) return kErrMoreData;
  std::memcpy(out, v.text.c_str(), v.text.size() + 1);
  return 0;
}

uint32_t WriteDword(const std::string& key, const char* name, uint32_t value) {
  // Names with a line break are refused for the same reason as values.
  if (!name || HasLineBreak(name)) return kErrInvalidParameter;
  RegValue v;
  v.name = name;
  v.type = RegType::kDword;
  v.dword = value;
  return RegistryStore::Instance().Put(key, v);
}

// A text with a line break cannot be kept in the file as a string value.
uint32_t WriteString(const std::string& key, const char* name, const char* value) {
  if (!name || !value || HasLineBreak(name) || HasLineBreak(value)) return kErrInvalidParameter;
  // The value is remembered as a secret before Put, even if Put then fails.
  if (IsSecretValueName(name)) RememberSecret(value);
  RegValue v;
  v.name = name;
  v.type = RegType::kString;
  v.text = value;
  return RegistryStore::Instance().Put(key, v);
}

// Checked before Guarded, so a null key or a key with a line break fails without allocating.
bool ValidKey(const char* key) { return key && !HasLineBreak(key); }

// Runs an operation so that no exception leaves the service.
template <class F>
uint32_t Guarded(F f) {
  // std::bad_alloc maps to kErrNotEnoughMemory and any other exception to kErrGenFailure.
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return platform::kErrNotEnoughMemory;
  } catch (...) {
    return platform::kErrGenFailure;
  }
}

}  // namespace
}  // namespace stz::qncom

using namespace stz::qncom;

// buf must hold kMaxPath bytes: a 259-character root fits with its terminator, while a
// 260-character root gives kErrInsufficientBuffer and buf stays untouched.
uint32_t SLN_ConfGetRootPath(char* buf) {
  if (!buf) return kErrInvalidParameter;
  return Guarded([&]() -> uint32_t {
    std::string root = RootPath();
    if (root.size() + 1 > kMaxPath) return stz::platform::kErrInsufficientBuffer;
    std::memcpy(buf, root.c_str(), root.size() + 1);
    return 0;
  });
}

// The argument is ignored, and every call returns the same handle.
QnConfig* SLN_GetConfig(int) { return &g_config; }

// Frees nothing; it only checks that the handle is the one handed out.
uint32_t CloseConfig(QnConfig* cfg) { return cfg == &g_config ? 0 : kErrInvalidHandle; }

uint32_t SLN_ConfReadDWORD(QnConfig* cfg, const char* name, uint32_t* out) {
  if (cfg != &g_config) return kErrInvalidHandle;
  return Guarded([&] { return ReadDword(AppKey(), name, out); });
}

uint32_t SLN_ConfWriteDWORD(QnConfig* cfg, const char* name, uint32_t value) {
  if (cfg != &g_config) return kErrInvalidHandle;
  return Guarded([&] { return WriteDword(AppKey(), name, value); });
}

uint32_t SLN_ConfReadString(QnConfig* cfg, const char* name, char* out, uint32_t size) {
  if (cfg != &g_config) return kErrInvalidHandle;
  return Guarded([&] { return ReadString(AppKey(), name, out, size); });
}

// Any failure falls back to the default, whether from a bad handle, a missing value, the wrong
// type or a short buffer. The default is cut to size-1 characters, so with size 4 and def "hello"
// out becomes "hel".
void SLN_ConfReadStringDefault(QnConfig* cfg, const char* name, char* out, uint32_t size,
                               const char* def) {
  if (!out || size == 0) return;
  if (SLN_ConfReadString(cfg, name, out, size) == 0) return;
  const char* d = def ? def : "";
  size_t n = std::min<size_t>(std::strlen(d), size - 1);
  std::memcpy(out, d, n);
  out[n] = '\0';
}

uint32_t SLN_ConfWriteString(QnConfig* cfg, const char* name, const char* value) {
  if (cfg != &g_config) return kErrInvalidHandle;
  return Guarded([&] { return WriteString(AppKey(), name, value); });
}

// ReadString remembers a secret only for secret-looking names, while this remembers every
// successfully read value whatever its name.
uint32_t SLN_ConfReadPassword(QnConfig* cfg, const char* name, char* out, uint32_t size) {
  if (cfg != &g_config) return kErrInvalidHandle;
  return Guarded([&]() -> uint32_t {
    uint32_t err = ReadString(AppKey(), name, out, size);
    if (!err) RememberSecret(out);
    return err;
  });
}

// The key is checked outside Guarded and the hive inside it; ReadDword checks the name and out.
uint32_t SLN_ConfGetDWORD(const char* key, const char* name, uint32_t* out, uint32_t hive) {
  if (!ValidKey(key)) return kErrInvalidParameter;
  return Guarded([&]() -> uint32_t {
    std::string path = HivePath(key, hive);
    return path.empty() ? kErrInvalidParameter : ReadDword(path, name, out);
  });
}

uint32_t SLN_ConfSetDWORD(const char* key, const char* name, uint32_t value, uint32_t hive) {
  if (!ValidKey(key)) return kErrInvalidParameter;
  return Guarded([&]() -> uint32_t {
    std::string path = HivePath(key, hive);
    return path.empty() ? kErrInvalidParameter : WriteDword(path, name, value);
  });
}

uint32_t SLN_ConfGetString(const char* key, const char* name, char* out, uint32_t size,
                           uint32_t hive) {
  if (!ValidKey(key)) return kErrInvalidParameter;
  return Guarded([&]() -> uint32_t {
    std::string path = HivePath(key, hive);
    return path.empty() ? kErrInvalidParameter : ReadString(path, name, out, size);
  });
}

uint32_t SLN_ConfSetString(const char* key, const char* name, const char* value, uint32_t hive) {
  if (!ValidKey(key)) return kErrInvalidParameter;
  return Guarded([&]() -> uint32_t {
    std::string path = HivePath(key, hive);
    return path.empty() ? kErrInvalidParameter : WriteString(path, name, value);
  });
}
