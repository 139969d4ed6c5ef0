// zudovi run [--profile P] [--echo]: the connector process. It uses the
// library through its exports as any connector does: initialise, load the
// configuration, start the workers, wait for SIGTERM or SIGINT, stop them,
// end the use.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/codepage.h"
#include "platform/os/env.h"
#include "platform/qncom/qncom.h"
#include "platform/qncom/state_files.h"
#include "stzudovi.h"
#include "tools/zudovi/command.h"
#include "tools/zudovi/connector_pid.h"
#include "tools/zudovi/event_log.h"
#include "tools/zudovi/profile_arg.h"
#include "tools/zudovi/stop_signal.h"

namespace zudovi_tool {
namespace {

using stz::platform::env;

constexpr uint32_t kEventWords = 0xE0020011;
constexpr uint32_t kEventInfo = 0x60020010;
constexpr uint32_t kErrNoValue = 2;  // the configuration has no such value

// How long the workers get to end after the stop; they look at it every second.
constexpr int64_t kStopWaitMicros = 30 * 1000000LL;
// A worker counts itself only once its start-up is through, and runs on
// for a moment after it has counted itself out: the count has to stay 0
// this long before the library's use may end.
constexpr int64_t kSettleMicros = 1000000;
constexpr uint32_t kPollMs = 100;

constexpr const char* kUsage =
    "[--profile P] [--echo]\n"
    "      the connector: runs the library's workers until SIGTERM or SIGINT. Registry values (dword,\n"
    "      1 when missing; 0 leaves that worker out): RunOutDir (outgoing), RunInDir (incoming),\n"
    "      RunSendTest (send test; it also needs OutputMessageFlags 0x400), RunCleanup (cleanup)";

struct Worker {
  const char* switch_value;
  const char* name;
  int32_t (*start)(uint32_t* thread);
};
constexpr Worker kWorkers[] = {{"RunOutDir", "outgoing worker", ZUDOVI_StartOutDir},
                               {"RunInDir", "incoming worker", ZUDOVI_StartInDir},
                               {"RunSendTest", "send test", ZUDOVI_StartSendTest},
                               {"RunCleanup", "cleanup", ZUDOVI_StartCleanup}};

std::string Hex(int32_t status) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", static_cast<uint32_t>(status));
  return buf;
}

constexpr const char* kOwnEvent = "Connector: ";

// Says it on stderr and as an event.
void Fail(const std::string& text) {
  std::fprintf(stderr, "zudovi run: %s\n", stz::platform::Cp1251ToUtf8(text).c_str());
  SLN_LogEvent(1, kEventWords, kOwnEvent + text);
}

void Say(const std::string& text) {
  std::printf("zudovi run: %s\n", text.c_str());
  std::fflush(stdout);
}

// The errors the library reported in this process since `since`, oldest
// first: what made it stop or fail.
std::vector<EventFields> ErrorsSince(const std::string& since) {
  const uint32_t pid = env()->ProcessId();
  std::vector<std::string> lines;
  LastEventLines(
      5,
      [&](const std::string& line) {
        EventFields e;
        return ParseEventLine(line, &e) && e.pid == pid && e.time >= since && e.id[0] == 'E' &&
               e.text.rfind(kOwnEvent, 0) != 0;
      },
      &lines);
  std::vector<EventFields> errors;
  for (const std::string& line : lines) {
    EventFields e;
    ParseEventLine(line, &e);
    errors.push_back(e);
  }
  return errors;
}

void PrintErrors(const std::vector<EventFields>& errors) {
  for (const EventFields& e : errors)
    std::fprintf(stderr, "  %s %s\n", e.id.c_str(), stz::platform::Cp1251ToUtf8(e.text).c_str());
}

// 1 when the value is missing; -1 (after saying why) when it is not a dword.
int WorkerSwitch(const char* name) {
  uint32_t value = 1;
  const uint32_t st = SLN_ConfReadDWORD(SLN_GetConfig(0), name, &value);
  if (st == kErrNoValue) return 1;
  if (st != 0) {
    Fail(std::string("the registry value ") + name + " cannot be read as a dword (error " + std::to_string(st) + ")");
    return -1;
  }
  return value != 0;
}

// Starts the workers the configuration leaves on; false when one could not
// be started or a switch cannot be read.
bool StartWorkers(std::string* started) {
  for (const Worker& w : kWorkers) {
    const int on = WorkerSwitch(w.switch_value);
    if (on < 0) return false;
    if (!on) continue;
    uint32_t thread = 0;
    const int32_t st = w.start(&thread);
    if (st != 0) {
      Fail(std::string("the ") + w.name + " could not be started (status " + Hex(st) + ")");
      return false;
    }
    *started += std::string(started->empty() ? "" : ", ") + w.name;
  }
  return true;
}

// Waits until no worker is counted any more, at most kStopWaitMicros.
bool WaitForWorkers() {
  const int64_t start = env()->NowMicros();
  int64_t zero_since = -1;
  for (;;) {
    const int64_t now = env()->NowMicros();
    if (ZUDOVI_ActiveThreads() != 0) {
      zero_since = -1;
    } else if (zero_since < 0) {
      zero_since = now;
    } else if (now - zero_since >= kSettleMicros) {
      return true;
    }
    if (now - start > kStopWaitMicros) return false;
    env()->SleepMs(kPollMs);
  }
}

int Run(const std::vector<std::string>& args) {
  std::string profile;
  uint32_t echo = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--profile" && i + 1 < args.size()) {
      profile = args[++i];
      if (!CheckProfile(profile)) return kBadUsage;
    } else if (args[i] == "--echo") {
      echo = 1;
    } else {
      return kBadUsage;
    }
  }
  CatchStopSignals();

  ConnectorPidFile pid_file(profile);
  std::string why;
  if (!pid_file.Acquire(&why)) {
    std::fprintf(stderr, "zudovi run: %s\n", why.c_str());
    return 1;
  }
  const std::string since = stz::qncom::UtcTimestamp(env()->NowUnix());
  const int32_t init = ZUDOVI_Initialize(echo, profile.empty() ? nullptr : profile.c_str());
  if (init != 0) {
    std::fprintf(stderr, "zudovi run: ZUDOVI_Initialize returned %d%s\n", init,
                 init == -6 ? " (the configuration service is not available)" : " (a mail log cannot be created)");
    PrintErrors(ErrorsSince(since));
    ZUDOVI_UnInitialize();
    return 1;
  }
  char program[] = "zudovi";
  if (const int32_t st = ZUDOVI_ConfigLoadParams(program); st != 0) {
    Fail("the configuration could not be loaded (status " + Hex(st) + ")");
    PrintErrors(ErrorsSince(since));
    ZUDOVI_UnInitialize();
    return 1;
  }

  std::string started;
  bool failed = !StartWorkers(&started);
  const std::string pid = std::to_string(env()->ProcessId());
  if (!failed) {
    if (started.empty()) started = "no worker";
    SLN_LogEvent(1, kEventInfo, "Connector started (pid " + pid + "): " + started + ".");
    Say("running (pid " + pid + ", pid file " + pid_file.path() + "): " + started + "; SIGTERM or Ctrl-C stops it");
    while (!StopRequested() && ZUDOVI_GetStop() == 0) env()->SleepMs(kPollMs);
  }
  // A stop nobody asked for comes from a worker that could not go on.
  const bool asked = StopRequested();
  const bool stopped_by_worker = !failed && !asked;
  Say(asked ? "stopping the workers"
               : failed ? "stopping the workers that started" : "a worker stopped the library; stopping the others");
  ZUDOVI_SetStop();
  if (!WaitForWorkers()) {
    Fail(std::to_string(ZUDOVI_ActiveThreads()) + " worker(s) did not end within " +
         std::to_string(kStopWaitMicros / 1000000) + " s of the stop; the process ends without them");
    pid_file.Release();
    std::fflush(nullptr);
    std::_Exit(1);  // the library's state stays for the threads still in it
  }
  if (stopped_by_worker) {
    const std::vector<EventFields> errors = ErrorsSince(since);
    Fail("a worker stopped the library" + (errors.empty() ? std::string() : ": " + errors.back().text));
    if (!errors.empty()) std::fprintf(stderr, "zudovi run: what the library reported:\n");
    PrintErrors(errors);
    failed = true;
  } else if (failed) {
    PrintErrors(ErrorsSince(since));
  } else {
    SLN_LogEvent(1, kEventInfo, "Connector stopped (pid " + pid + ").");
  }
  ZUDOVI_UnInitialize();
  pid_file.Release();
  Say(failed ? "stopped after a failure" : "stopped");
  return failed ? 1 : 0;
}

const ZudoviCommand kRunCmd("run", kUsage, Run);

}  // namespace
}  // namespace zudovi_tool
