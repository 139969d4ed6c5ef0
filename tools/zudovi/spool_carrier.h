// The work of the spool service substitute: carries every complete queue
// file from a gateway's Out into its peer gateway's In and then into the
// gateway's own Sent. A kill at any instant leaves the file in Out, or a
// complete copy in the peer's In, or both; never a partial "*.eml" there
// (the receiver's duplicate test absorbs a second copy).
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

namespace zudovi_tool {

struct SpoolFolders {
  std::string out;      // the gateway's Out
  std::string sent;     // the gateway's Sent
  std::string peer_in;  // the peer gateway's In; empty when not configured
};

struct SpoolPassResult {
  int carried = 0;
  int failed = 0;  // files left in Out for a reason worth a log line
};

// One per process; not thread-safe.
class SpoolCarrier {
 public:
  // log_path: the spool's own log, one line per file carried or kept back.
  explicit SpoolCarrier(std::string log_path) : log_path_(std::move(log_path)) {}

  // Appends "YYYY-MM-DD HH:MM:SS text" (UTC) to the log.
  void Log(const std::string& text);
  // One pass over Out; between files it leaves early when stop() is true.
  SpoolPassResult Pass(const SpoolFolders& folders, const std::function<bool()>& stop);

 private:
  bool CheckPeer(const SpoolFolders& folders);
  bool Carry(const SpoolFolders& folders, const std::string& name);
  void MoveToSent(const SpoolFolders& folders, const std::string& name);
  void RemoveStaleTemps(const std::string& peer_in);
  // Logs why the file stays in Out (name empty: why the pass failed), once
  // while the reason stays the same.
  void Fail(const std::string& name, const std::string& reason);
  void Forget(const std::string& name);

  std::string log_path_;
  std::string cleaned_peer_;                         // peer In already cleared of stale temporaries
  std::string peer_failure_;                         // what is wrong with the peer folder, as logged
  std::set<std::string> awaiting_sent_;              // delivered; only the move to Sent is left
  std::map<std::string, std::string> last_failure_;  // by file name
};

}  // namespace zudovi_tool
