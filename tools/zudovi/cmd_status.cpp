// zudovi status [--profile P]: whether the connector and the spool service
// run, what waits in the queue folders and the store, and the last events.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/codepage.h"
#include "platform/os/env.h"
#include "platform/services/service_manager.h"
#include "platform/store/store_api.h"
#include "platform/store/store_counts.h"
#include "platform/store/store_settings.h"
#include "stzudovi.h"
#include "tools/zudovi/command.h"
#include "tools/zudovi/connector_pid.h"
#include "tools/zudovi/event_log.h"
#include "tools/zudovi/profile_arg.h"
#include "zudovi/services.h"

namespace zudovi_tool {
namespace {

using stz::platform::Cp1251ToUtf8;
using stz::platform::env;

// Number of the newest event lines that PrintEvents shows.
constexpr size_t kLastEvents = 10;

// A pid whose process is not running means a pid file remains from a process that is gone.
void PrintConnector(const std::string& profile) {
  const ConnectorProbe c = ProbeConnector(profile);
  if (c.running)
    std::printf("connector: running (pid %lld)\n", static_cast<long long>(c.pid));
  else if (c.pid)
    std::printf("connector: not running (stale pid file of pid %lld)\n", static_cast<long long>(c.pid));
  else
    std::printf("connector: not running\n");
}

// Failing to connect or to open the service shows "not registered". A failed query leaves
// "stopped", and any state other than the three named also shows "stopped".
void PrintSpoolService() {
  using stz::platform::ServiceState;
  const std::string name = stz::ServiceName("SLNSPOOLSVC");
  stz::platform::ServiceManager* scm = stz::platform::ServiceManager::Default();
  ServiceState state = ServiceState::kStopped;
  const char* shown = "stopped";
  if (scm->Connect() != 0 || scm->OpenService(name) != 0) {
    shown = "not registered";
  } else if (scm->Query(name, &state) == 0) {
    shown = state == ServiceState::kRunning        ? "running"
            : state == ServiceState::kStopPending  ? "stopping"
            : state == ServiceState::kStartPending ? "starting"
                                                   : "stopped";
  }
  std::printf("spool service %s: %s\n", name.c_str(), shown);
}

// Queue files (*.eml) in folder; other files are counted apart.
void PrintFolder(const char* label, std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::vector<stz::platform::DirEntry> entries;
  // A folder that cannot be listed prints its error code instead of counts.
  if (uint32_t err = env()->ListDir(folder, "*", &entries)) {
    std::printf("  %-7s cannot be read (error %u)  %s\n", label, err, Cp1251ToUtf8(folder).c_str());
    return;
  }
  size_t eml = 0, other = 0;
  for (const auto& e : entries) {
    if (e.is_dir) continue;
    // A queue file needs at least one character before a case-sensitive .eml ending: a.eml counts,
    // while .eml alone or A.EML counts as other.
    const bool queue_file = e.name.size() > 4 && e.name.compare(e.name.size() - 4, 4, ".eml") == 0;
    ++(queue_file ? eml : other);
  }
  std::string others = other ? " (+" + std::to_string(other) + " other)" : "";
  std::printf("  %-7s %5zu%s  %s\n", label, eml, others.c_str(), Cp1251ToUtf8(folder).c_str());
}

// Returns false only when the configuration cannot be loaded, which makes status exit with 1;
// folders that cannot be read do not.
bool PrintFolders() {
  char program[] = "zudovi";
  const int32_t st = ZUDOVI_ConfigLoadParams(program);
  if (st != 0) {
    std::printf("queue folders: the configuration could not be loaded (status 0x%X)\n", static_cast<uint32_t>(st));
    return false;
  }
  auto p = std::make_unique<GwParams>();
  ZUDOVI_ConfigGetParams(p.get());
  std::printf("queue files:\n");
  PrintFolder("In", p->mail_in);
  PrintFolder("In/Bad", p->mail_in_bad);
  PrintFolder("Out", p->mail_out);
  PrintFolder("Sent", p->mail_sent);
  PrintFolder("Trash", p->mail_trash);
  return true;
}

// In file mode only the folder is named. Counts come only from a database, and a missing database
// is shown as "no database yet" rather than as an error.
void PrintStore() {
  if (!stz::store::StoreDatabaseMode()) {
    std::printf("store: file mode, folder %s\n", Cp1251ToUtf8(stz::store::StoreFolder()).c_str());
    return;
  }
  const std::string path = stz::store::StoreDatabasePath();
  stz::store::StoreCounts n;
  std::string error;
  const uint32_t st = stz::store::CountStore(path, &n, &error);
  if (st == stz::store::kStoreNotFound) {
    std::printf("store %s: no database yet\n", path.c_str());
  } else if (st != 0) {
    std::printf("store %s: cannot be read: %s\n", path.c_str(), error.c_str());
  } else {
    std::printf("store %s:\n  waiting %lld (taken %lld), sent %lld (confirmed %lld, refused or failed %lld), "
                "received %lld\n",
                path.c_str(), static_cast<long long>(n.waiting), static_cast<long long>(n.taken),
                static_cast<long long>(n.sent), static_cast<long long>(n.confirmed),
                static_cast<long long>(n.refused), static_cast<long long>(n.received));
  }
}

void PrintEvents() {
  std::vector<std::string> lines;
  // A read error replaces the lines and does not change the exit code.
  if (uint32_t err = LastEventLines(kLastEvents, nullptr, &lines)) {
    std::printf("last events: the event log cannot be read (error %u)\n", err);
    return;
  }
  std::printf("last events:%s\n", lines.empty() ? " none" : "");
  for (const std::string& line : lines) std::printf("  %s\n", Cp1251ToUtf8(line).c_str());
}

// Every report runs, in this order, even after one fails; the exit code depends only on whether
// the queue folders' configuration loaded.
int Status(const std::vector<std::string>& args) {
  std::string profile;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--profile" && i + 1 < args.size()) {
      profile = args[++i];
      if (!CheckProfile(profile)) return kBadUsage;
    } else {
      return kBadUsage;
    }
  }
  if (ZUDOVI_Initialize(0, profile.empty() ? nullptr : profile.c_str()) == -6) {
    std::fprintf(stderr, "zudovi: the configuration service could not be initialised\n");
    // The library is uninitialised even though initialisation failed here.
    ZUDOVI_UnInitialize();
    return 1;
  }
  PrintConnector(profile);
  PrintSpoolService();
  const bool loaded = PrintFolders();
  PrintStore();
  PrintEvents();
  ZUDOVI_UnInitialize();
  return loaded ? 0 : 1;
}

const ZudoviCommand kStatusCmd("status", "[--profile P]", Status);

}  // namespace
}  // namespace zudovi_tool
