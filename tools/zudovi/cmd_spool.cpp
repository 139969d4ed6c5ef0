// zudovi spool: the spool service substitute. Runs as the service
// "SLNSPOOLSVC" (with a profile P: "SLNSPOOLSVC_P") under the service
// manager, or from a console, and carries the gateway's Out into its
// peer's In.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/os/env.h"
#include "platform/os/program_path.h"
#include "platform/qncom/qncom.h"
#include "platform/qncom/state_files.h"
#include "platform/services/service_host.h"
#include "platform/services/service_manager.h"
#include "stzudovi.h"
#include "tools/zudovi/command.h"
#include "tools/zudovi/lock_file.h"
#include "tools/zudovi/profile_arg.h"
#include "tools/zudovi/spool_carrier.h"
#include "tools/zudovi/stop_signal.h"
#include "zudovi/config.h"
#include "zudovi/frame.h"

namespace zudovi_tool {
namespace {

using stz::platform::env;

// The service name before any profile suffix; with profile P, Suffixed turns it into
// SLNSPOOLSVC_P, both for the service and for the lock file.
constexpr const char* kServiceName = "SLNSPOOLSVC";
// Used when SpoolInterval cannot be read.
constexpr uint32_t kDefaultIntervalMs = 1000;
constexpr uint32_t kMinIntervalMs = 10;       // 0 would spin
// One hour; a larger SpoolInterval is cut down to it.
constexpr uint32_t kMaxIntervalMs = 3600000;
// Longest single sleep in PauseMs, so a stop request is noticed within about this many
// milliseconds.
constexpr uint32_t kStopCheckMs = 100;

struct SpoolArgs {
  std::string profile;
  std::string home;  // the state folder, when not the environment's
  bool once = false;
  bool install = false;
  std::string peer_in;
};

// Fills out from args and returns false on an unknown word, on a missing value or on a rejected
// combination. An option that needs a value but comes last falls to the final else, so "--profile"
// alone is a usage error.
bool Parse(const std::vector<std::string>& args, SpoolArgs* out) {
  for (size_t i = 0; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--profile" && has_value) {
      out->profile = args[++i];
      if (!CheckProfile(out->profile)) return false;
    } else if (args[i] == "--home" && has_value && out->home.empty()) {
      out->home = args[++i];
      if (out->home.empty()) return false;
    } else if (args[i] == "--peer-in" && has_value) {
      out->peer_in = args[++i];
    } else if (args[i] == "--once") {
      out->once = true;
    } else if (args[i] == "--install") {
      out->install = true;
    } else {
      return false;
    }
  }
  // Installing accepts neither --once nor --home: the home folder is taken from this environment
  // and written into the service's command line.
  if (out->install) return !out->once && out->home.empty();
  // --peer-in is accepted only with --install, which stores it in the configuration; a running
  // spool reads it from there.
  return out->peer_in.empty();
}

// A null profile is passed to initialisation when none was given.
const char* ProfileOrNull(const SpoolArgs& a) { return a.profile.empty() ? nullptr : a.profile.c_str(); }

// Double-quotes a word holding a space so the command line keeps it as one argument: /opt/my
// tools/zudovi becomes "/opt/my tools/zudovi", while a word without a space is left as it is.
std::string Quoted(const std::string& word) { return word.find(' ') == std::string::npos ? word : "\"" + word + "\""; }

// Registers a command line that reruns this program as spool with the same profile and home, then
// stores the peer's In folder if one was given. Returns 1 when any step it tried failed.
int Install(const SpoolArgs& a) {
  std::string self;
  if (!stz::platform::ProgramPath(&self)) {
    std::fprintf(stderr, "zudovi: cannot find this program's path\n");
    return 1;
  }
  std::string image = Quoted(self) + " spool";
  if (!a.profile.empty()) image += " --profile " + a.profile;
  // The service manager may start it with an environment of its own.
  std::error_code ec;
  const std::string home = std::filesystem::absolute(stz::qncom::HomeDir(), ec).lexically_normal().string();
  // When the home folder cannot be made absolute, --home is left off the command line.
  if (!ec) image += " --home " + Quoted(home);
  const std::string service = Suffixed(kServiceName, a.profile, "_");
  // Initialisation comes before registering, so a failure here leaves no service registered.
  if (ZUDOVI_Initialize(0, ProfileOrNull(a)) == -6) {
    std::fprintf(stderr, "zudovi: the configuration service could not be initialised\n");
    return 1;
  }
  int rc = 0;
  if (uint32_t err = stz::platform::ServiceManager::Default()->Register(service, image)) {
    std::fprintf(stderr, "zudovi: cannot write the service %s: %s\n", service.c_str(),
                 stz::platform::SystemErrorText(err).c_str());
    rc = 1;
  } else {
    std::printf("service %s: %s\n", service.c_str(), image.c_str());
  }
  // The peer folder is written only after the service was registered.
  if (rc == 0 && !a.peer_in.empty()) {
    // The service may start anywhere: a relative folder would lead elsewhere.
    std::error_code ec;
    const std::string peer = std::filesystem::absolute(a.peer_in, ec).lexically_normal().string();
    // A path that cannot be made absolute is reported as an invalid name, and the configuration is
    // not touched.
    uint32_t err = ec ? stz::platform::kErrInvalidName : SLN_ConfWriteString(stz::Config(), "SpoolPeerIn", peer.c_str());
    if (err) {
      std::fprintf(stderr, "zudovi: cannot write SpoolPeerIn: %s\n", stz::platform::SystemErrorText(err).c_str());
      rc = 1;
    } else {
      std::printf("SpoolPeerIn: %s\n", peer.c_str());
    }
  }
  ZUDOVI_UnInitialize();
  return rc;
}

// Gives an empty string when SpoolPeerIn cannot be read.
std::string ReadPeerIn() {
  char buf[4096] = {};
  return SLN_ConfReadString(stz::Config(), "SpoolPeerIn", buf, sizeof buf) == 0 ? buf : "";
}

// A failed read gives 1000 ms; the value is then kept between 10 ms and one hour, so 0 becomes 10
// and 5000000 becomes 3600000.
uint32_t ReadIntervalMs() {
  uint32_t ms = kDefaultIntervalMs;
  if (SLN_ConfReadDWORD(stz::Config(), "SpoolInterval", &ms) != 0) ms = kDefaultIntervalMs;
  return std::clamp(ms, kMinIntervalMs, kMaxIntervalMs);
}

// Waits ms, or less when a stop signal comes.
void PauseMs(uint32_t ms) {
  // Sleeps in slices of at most kStopCheckMs and checks for a stop before each one: 250 ms is
  // slept as 100, 100 and 50.
  for (uint32_t waited = 0; waited < ms && !StopRequested(); waited += kStopCheckMs)
    env()->SleepMs(std::min(kStopCheckMs, ms - waited));
}

// Runs with the library set up for the profile; the exit code.
int Serve(const SpoolArgs& a, SpoolCarrier& carrier) {
  // One spool per gateway: two would deliver each file twice.
  const std::string lock_path = stz::qncom::HomeFile("services/" + Suffixed(kServiceName, a.profile, "_") + ".lock");
  // The lock handle lives until Serve returns, keeping a second spool with the same service name
  // from starting.
  std::unique_ptr<stz::platform::File> lock;
  uint32_t err = stz::qncom::EnsureHomeDir("services");
  // The services folder is made first because the lock file lies inside it.
  if (!err) err = TakeLockFile(lock_path, &lock);
  if (err) {
    std::fprintf(stderr, "zudovi: %s\n",
                 err == stz::platform::kErrSharingViolation ? "another spool runs for this gateway"
                                                            : "cannot take the spool's lock file");
    return 1;
  }
  char program[] = "spoolsvc";
  // A nonzero load status does not stop the spool; it only appears in the start log line.
  const int32_t load = ZUDOVI_ConfigLoadParams(program);
  SLN_FlushEvents(0, 1);
  auto params = std::make_unique<GwParams>(stz::ConfigSnapshot());
  SpoolFolders folders{params->mail_out, params->mail_sent, ""};
  // Without both folders nothing can be carried or moved after delivery. The log line records the
  // reason for runs with no console.
  if (folders.out.empty() || folders.sent.empty()) {
    carrier.Log("not started: the gateway's configuration gives no Out or Sent folder");
    std::fprintf(stderr, "zudovi: the gateway's configuration gives no Out or Sent folder (events: zudovi events tail)\n");
    return 1;
  }
  char status[16];
  // Sixteen bytes hold "0x" plus the eight hex digits of a 32-bit status.
  std::snprintf(status, sizeof status, "0x%X", static_cast<uint32_t>(load));
  carrier.Log("started (pid " + std::to_string(env()->ProcessId()) + "): " + folders.out + " -> " + ReadPeerIn() +
              ", then " + folders.sent + (load ? std::string("; configuration load status ") + status : ""));
  SpoolPassResult last;
  while (!StopRequested()) {
    // The peer folder is read again on every pass, so a changed SpoolPeerIn takes effect without a
    // restart.
    folders.peer_in = ReadPeerIn();
    last = carrier.Pass(folders, StopRequested);
    if (a.once) break;
    PauseMs(ReadIntervalMs());
  }
  carrier.Log("stopped");
  if (a.once) std::printf("carried %d, kept %d\n", last.carried, last.failed);
  // Only a --once run reports kept files in its exit code (1 when any was kept); a continuous run
  // returns 0 once stopped.
  return a.once && last.failed ? 1 : 0;
}

int RunSpool(const SpoolArgs& a) {
  // Stop signals are caught first so that a stop during startup is seen by Serve's loop.
  CatchStopSignals();
  // The --home folder is set before initialisation and before any home path, such as the log or
  // the lock, is built.
  if (!a.home.empty()) stz::qncom::UseHomeDir(a.home);
  if (ZUDOVI_Initialize(0, ProfileOrNull(a)) == -6) {
    std::fprintf(stderr, "zudovi: the configuration service could not be initialised\n");
    return 1;
  }
  int rc = 1;
  if (stz::qncom::EnsureHomeDir("logs") != 0) {
    std::fprintf(stderr, "zudovi: cannot make the logs folder\n");
  } else {
    // The log name carries the profile too: logs/spool_P.log for profile P.
    SpoolCarrier carrier(stz::qncom::HomeFile("logs/" + Suffixed("spool", a.profile, "_") + ".log"));
    rc = Serve(a, carrier);
  }
  ZUDOVI_UnInitialize();
  return rc;
}

// A usage error gives kBadUsage and --install only registers. Otherwise the spool runs through
// RunAsService, which gets the suffixed name and RequestStop as its stop callback.
int Spool(const std::vector<std::string>& args) {
  SpoolArgs a;
  if (!Parse(args, &a)) return kBadUsage;
  if (a.install) return Install(a);
  return stz::platform::RunAsService(
      Suffixed(kServiceName, a.profile, "_"), [&] { return RunSpool(a); }, RequestStop);
}

const ZudoviCommand kSpoolCmd("spool",
                              "[--profile P] [--home DIR] [--once] | --install [--profile P] [--peer-in DIR]   "
                              "(the spool service: Out to the peer's In, then Sent)",
                              Spool);

}  // namespace
}  // namespace zudovi_tool
