// Where a running connector (zudovi run) can be found: its pid in
// run/connector.pid (run/connector_<profile>.pid under a profile) below the
// state folder. While it runs it holds an exclusive lock on the lock file
// beside it (.lock instead of .pid); the lock ends with the process, so the
// pid file of a connector that was killed is known to be stale.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/env.h"

namespace zudovi_tool {

class ConnectorPidFile {
 public:
  explicit ConnectorPidFile(const std::string& profile);
  ~ConnectorPidFile() { Release(); }
  ConnectorPidFile(const ConnectorPidFile&) = delete;
  ConnectorPidFile& operator=(const ConnectorPidFile&) = delete;

  const std::string& path() const { return pid_path_; }
  // Takes the lock and writes this process's pid, replacing a stale file.
  // False, with the reason in *why, when another connector of the profile
  // runs or the files cannot be written.
  bool Acquire(std::string* why);
  // Removes the pid file and lets go of the lock.
  void Release();

 private:
  std::string pid_path_, lock_path_;
  std::unique_ptr<stz::platform::File> lock_;
};

struct ConnectorProbe {
  bool running = false;
  int64_t pid = 0;  // from the pid file; 0 when there is none
};
ConnectorProbe ProbeConnector(const std::string& profile);

}  // namespace zudovi_tool
