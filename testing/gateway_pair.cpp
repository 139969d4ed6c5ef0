/*
 * Test helpers that build the state of two gateways and drive their real workers. SendFromGateway1
 * puts the test PKI, without gateway 2's key, into a temporary home and writes gateway 1's
 * registry. It then initialises the library, queues the messages in the store database and runs
 * one outgoing pass through an engine context, collecting what landed in Out.
 * RunIncomingWorkerUntilIdle installs an environment whose sleeps raise the stop flag once In has
 * no .eml file left, then waits until every worker thread has ended.
 */
#include "testing/gateway_pair.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "outgoing/out_dir_queue.h"
#include "pipeline/engine_context.h"
#include "pipeline/pmstruc.h"
#include "platform/os/env_wrapper.h"
#include "platform/qncom/qncom.h"
#include "platform/store/store_database.h"
#include "platform/store/store_settings.h"
#include "stzudovi.h"
#include "testing/shared_test_pki.h"
#include "testing/temp_home.h"
#include "zudovi/config.h"
#include "zudovi/frame.h"

namespace stz::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

uint32_t InstallPkiWithoutKey(const std::string& home, const char* other_key) {
  // A copy failure passes its code on. A failed remove maps to 5; a key file already absent is no
  // error, because remove then returns false without setting ec.
  if (uint32_t r = SharedTestPki::CopyInto(home)) return r;
  std::error_code ec;
  fs::remove(home + other_key, ec);
  return ec ? 5 : 0;
}

bool Enqueue(const std::vector<store::OutgoingMessage>& messages, std::string* error) {
  // An open failure leaves its reason in *error. The first failing Enqueue stops the loop, and the
  // messages before it stay queued.
  auto db = store::StoreDatabase::Open(store::StoreDatabasePath(), error);
  if (!db) return false;
  for (const store::OutgoingMessage& m : messages) {
    int64_t id = 0;
    if (!db->Enqueue(m, &id)) {
      *error = "enqueue failed";
      return false;
    }
  }
  return true;
}

std::vector<QueueFile> OutFiles(const std::string& dir) {
  std::vector<QueueFile> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back({e.path().filename().string(), ReadFile(e.path())});
  // Directory iteration order is unspecified, so files are sorted by name to make the result
  // stable.
  std::sort(files.begin(), files.end(), [](const QueueFile& a, const QueueFile& b) { return a.name < b.name; });
  return files;
}

// The real environment, except that a wait while In holds no queue file
// (the worker idle) raises the stop counter and notes the time.
class StopWhenIdleEnv : public platform::EnvWrapper {
 public:
  explicit StopWhenIdleEnv(std::string in) : EnvWrapper(platform::Env::Default()), in_(std::move(in)) {}
  void SleepMs(uint32_t ms) override {
    // Any .eml file in In means work is pending, so the sleep is real. An unreadable folder sets
    // ec, yields no entries and counts as idle.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(in_, ec))
      if (e.path().extension() == ".eml") return EnvWrapper::SleepMs(ms);
    int64_t none = 0;
    // compare_exchange keeps only the first idle time; later idle sleeps leave it unchanged.
    idle_at.compare_exchange_strong(none, NowMicros());
    ZUDOVI_SetStop();
  }
  std::atomic<int64_t> idle_at{0};

 private:
  std::string in_;
};

}  // namespace

void WriteGatewayRegistry(const std::string& home, const std::string& email, uint32_t input_flags,
                          const std::string& more) {
  const std::string path = home + "/registry.reg";
  char flags[16];
  // The flags are written as eight hex digits for the dword value, e.g. 0x12 becomes 00000012.
  std::snprintf(flags, sizeof flags, "%08x", input_flags);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\QUENTARA\\stelvin-gw-M]\r\n"
      << "\"ConnType\"=dword:00000000\r\n\"ConnName\"=\"smtp\"\r\n\"INITmail_root\"=\"" << home << "/mail\"\r\n"
      << "\"SMTPserver\"=\"mail.stz.test\"\r\n\"my_email\"=\"" << email << "\"\r\n"
      << "\"POP3server\"=\"pop.stz.test\"\r\n\"POP3mailbox\"=\"" << email << "\"\r\n\"POP3password\"=\"pw\"\r\n"
      << "\"OutputMessageFlags\"=dword:00000000\r\n\"InputMessageFlags\"=dword:" << flags << "\r\n"
      << "\"NotifyFlags\"=dword:00000000\r\n\"ArchiveFlags\"=dword:00000000\r\n"
      << more << "\r\n";
  out.close();
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  qncom::ResetForTesting();
}

uint32_t InstallReceivingGatewayPki(const std::string& home) {
  return InstallPkiWithoutKey(home, "/certs/CurrentUser/My/gw1.pem");
}

std::vector<QueueFile> SendFromGateway1(const std::vector<store::OutgoingMessage>& messages, std::string* error) {
  TempHome home;
  // Gateway 1 sends, so it is gateway 2's local-machine key that is removed.
  if (InstallPkiWithoutKey(home.path(), "/certs/LocalMachine/My/gw2.pem") != 0) {
    *error = "no test PKI";
    return {};
  }
  WriteGatewayRegistry(home.path(), "gateway1@stz.test");
  char program[] = "gateway1";
  std::vector<QueueFile> files;
  if (ZUDOVI_Initialize(0, nullptr) != 0 || ZUDOVI_ConfigLoadParams(program) != 0) {
    *error = "gateway 1 does not start";
  } else if (Enqueue(messages, error)) {
    pipeline::EngineContext ctx{};
    pipeline::OpenEngineContext(&ctx, "OutDirQueue");
    if (ctx.engine == 0) {
      *error = "no engine context";
    } else {
      CountThreadStarted();  // as the worker does; the close counts it ended
      auto pm = std::make_unique<pmstruc>();
      pm->hEngine = ctx.engine;
      pm->pStore = &ctx.store;
      outgoing::PrepareOutgoingMail(pm.get());
      files = OutFiles(ConfigSnapshot().mail_out);
    }
    // Runs even when OpenEngineContext produced no engine.
    pipeline::CloseEngineContext(&ctx);
  }
  // Runs on every path, including when initialisation itself failed.
  ZUDOVI_UnInitialize();
  // Partial output counts as failure: 2 files for 3 messages gives "2 of 3 messages went out" and
  // an empty result. No files at all keeps whatever reason was already set.
  if (!files.empty() && files.size() != messages.size()) {
    *error = std::to_string(files.size()) + " of " + std::to_string(messages.size()) + " messages went out";
    files.clear();
  }
  return files;
}

bool RunIncomingWorkerUntilIdle(const std::string& in, double* seconds) {
  StopWhenIdleEnv env(in);
  // Installed before the worker starts and removed only after every thread has ended, so no thread
  // is still sleeping through env when env goes out of scope.
  platform::Env::SetDefaultForTesting(&env);
  ZUDOVI_ClearStop();
  const int64_t start = env.NowMicros();
  uint32_t thread = 0;
  bool started = ZUDOVI_StartInDir(&thread) == 0;
  // Polls every 1 ms, up to 120000 times (about two minutes), until the stop flag is raised and no
  // thread is active.
  for (int i = 0; started && i < 120000 && !(ZUDOVI_GetStop() != 0 && ZUDOVI_ActiveThreads() == 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // On timeout the stop is forced, so the threads end before the environment is removed.
  ZUDOVI_SetStop();
  while (ZUDOVI_ActiveThreads() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  platform::Env::SetDefaultForTesting(nullptr);
  ZUDOVI_ClearStop();
  // An idle_at of 0 (never idle) gives a negative time; the return value tells whether the time
  // means anything.
  if (seconds) *seconds = (env.idle_at - start) / 1e6;
  return started && env.idle_at != 0;
}

}  // namespace stz::testing
