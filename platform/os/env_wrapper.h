// An Env that forwards every call to another one. Doubles derive from it
// and override only what they change. Does not own the target.
#pragma once

#include "platform/os/env.h"

namespace stz::platform {

// Each method returns the target's result unchanged, error codes and filled outputs included.
// Every call dereferences target_ without a check, so the target must be non-null and outlive the
// wrapper.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  // Lets an override pass a changed call on to the real environment after adjusting arguments or
  // results.
  Env* target() const { return target_; }

  uint32_t OpenFile(const std::string& path, const FileOptions& opt, std::unique_ptr<File>* out) override {
    return target_->OpenFile(path, opt, out);
  }
  uint32_t DeleteFile(const std::string& path) override { return target_->DeleteFile(path); }
  uint32_t RenameNoReplace(const std::string& from, const std::string& to) override {
    return target_->RenameNoReplace(from, to);
  }
  uint32_t RenameReplace(const std::string& from, const std::string& to) override {
    return target_->RenameReplace(from, to);
  }
  // Forwards the mode too, although the Windows implementation ignores it.
  uint32_t CreateDir(const std::string& path, uint32_t mode) override { return target_->CreateDir(path, mode); }
  bool DirExists(const std::string& path) override { return target_->DirExists(path); }
  bool FileExists(const std::string& path) override { return target_->FileExists(path); }
  uint32_t Stat(const std::string& path, DirEntry* out) override { return target_->Stat(path, out); }
  // The pattern goes through untouched; matching, and any case rules, are the target's.
  uint32_t ListDir(const std::string& dir, const std::string& pattern, std::vector<DirEntry>* out) override {
    return target_->ListDir(dir, pattern, out);
  }
  bool ComputerName(std::string* out) override { return target_->ComputerName(out); }
  bool HostName(std::string* out) override { return target_->HostName(out); }
  uint64_t ThreadId() override { return target_->ThreadId(); }
  uint32_t ProcessId() override { return target_->ProcessId(); }
  void SleepMs(uint32_t ms) override { target_->SleepMs(ms); }
  int64_t NowUnix() override { return target_->NowUnix(); }
  int64_t NowMicros() override { return target_->NowMicros(); }
  bool ZoneAt(int64_t t, LocalZone* out) override { return target_->ZoneAt(t, out); }
  bool GetEnv(const std::string& name, std::string* out) override { return target_->GetEnv(name, out); }
  uint32_t SpawnDetached(const std::string& command, int64_t* pid) override {
    return target_->SpawnDetached(command, pid);
  }
  bool ProcessAlive(int64_t pid) override { return target_->ProcessAlive(pid); }
  uint32_t TerminateProcess(int64_t pid) override { return target_->TerminateProcess(pid); }

 private:
  // Set only in the constructor and never changed, so all calls for the wrapper's lifetime reach
  // one environment.
  Env* target_;
};

}  // namespace stz::platform
