// The registry file of the state folder (registry.reg) shared by every
// process of the gateway. Reads are served from a parsed copy in memory that
// is refreshed only when the file changed on disk; writes take the lock
// file beside it, apply the change to the file as it is now, and replace it
// through a temporary file, so concurrent writers lose nothing.
// One process-wide instance; thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/qncom/registry_model.h"

namespace stz::qncom {

class RegistryStore {
 public:
  static RegistryStore& Instance();

  // Copies a value out; 2 when the key or the value does not exist.
  uint32_t Get(std::string_view key, std::string_view name, RegValue* out);
  // Changes the file under its lock; 0 or the Windows error code.
  uint32_t Put(std::string_view key, const RegValue& value);
  // A copy of the whole registry as it is now.
  uint32_t Snapshot(RegistryModel* out);
  // Forgets the cached copy (the state folder may have moved).
  void Reset();

 private:
  uint32_t RefreshLocked(const std::string& path);
  uint32_t UpdateLocked(const std::function<void(RegistryModel&)>& change);
  void Adopt(const std::string& path, std::string raw, RegistryModel model);

  std::mutex mu_;
  bool valid_ = false;
  std::string path_;        // the file the cache belongs to
  bool exists_ = false;
  uint64_t size_ = 0;
  int64_t mtime_ = 0;
  int64_t loaded_at_ = 0;   // when the copy was read; an mtime not older may hide a change
  std::string raw_;
  RegistryModel model_;
};

}  // namespace stz::qncom
