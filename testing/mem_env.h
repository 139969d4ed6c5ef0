// An Env whose files and folders live in memory, for tests of code that
// works on folders (queues, stores, logs) without touching the disk. It
// answers as the POSIX Env does, error codes included (the same contract
// tests run against both): renames never replace unless asked, a file
// opened with no sharing gives 32 to every other open until it is closed,
// folders list sorted by name. Its clock stands still unless set or slept:
// SleepMs returns at once and moves the clock on. Identity and processes
// are the wrapped Env's. Thread-safe; files it hands out must not outlive it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/env_wrapper.h"

namespace stz::testing {

class MemEnv : public platform::EnvWrapper {
 public:
  // The clock starts at base's present time. Only "/" exists at first; a
  // relative path is taken from "/".
  explicit MemEnv(platform::Env* base = platform::Env::Default());
  ~MemEnv() override;

  uint32_t OpenFile(const std::string& path, const platform::FileOptions& opt,
                    std::unique_ptr<platform::File>* out) override;
  uint32_t DeleteFile(const std::string& path) override;
  uint32_t RenameNoReplace(const std::string& from, const std::string& to) override;
  uint32_t RenameReplace(const std::string& from, const std::string& to) override;
  uint32_t CreateDir(const std::string& path, uint32_t mode) override;
  bool DirExists(const std::string& path) override;
  bool FileExists(const std::string& path) override;
  uint32_t Stat(const std::string& path, platform::DirEntry* out) override;
  uint32_t ListDir(const std::string& dir, const std::string& pattern,
                   std::vector<platform::DirEntry>* out) override;

  void SleepMs(uint32_t ms) override;
  int64_t NowUnix() override;
  int64_t NowMicros() override;

  // Moves the clock to a Unix time.
  void SetNow(int64_t unix_time);
  // Gives a file or folder another last-write time (its creation time,
  // the clock when it was made, stays); 0 or 2.
  uint32_t SetMtime(const std::string& path, int64_t unix_time);
  // Creates a folder and its missing parents; 0, or 3 when a file is in the way.
  uint32_t CreateDirs(const std::string& path);

  struct Node;  // a file or a folder

 private:
  class MemFile;

  std::shared_ptr<Node> FindLocked(const std::string& path) const;
  // 0 when the parent of path is a folder, else the code POSIX gives.
  uint32_t ParentLocked(const std::string& path) const;
  uint32_t CreateDirLocked(const std::string& path, uint32_t mode);
  void MoveLocked(const std::string& from, const std::string& to);

  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Node>> nodes_;  // normalised path -> node
  int64_t now_micros_ = 0;
};

}  // namespace stz::testing
