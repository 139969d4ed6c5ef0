// A gateway for the outgoing tests: a fresh state folder with an SMTP
// connection, its queue folders, the SQLite store, an Env that sleeps no
// time, and helpers to queue messages and read what came out.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/pmstruc.h"
#include "platform/os/env.h"
#include "platform/os/env_wrapper.h"
#include "platform/os/path.h"
#include "platform/qncom/qncom.h"
#include "platform/store/store_api.h"
#include "platform/store/store_database.h"
#include "platform/store/store_settings.h"
#include "stzudovi.h"
#include "testing/temp_dir.h"
#include "testing/temp_home.h"
#include "testing/test_pki.h"
#include "zudovi/config.h"
#include "zudovi/frame.h"

namespace stz::outgoing_test {

// Sleeps no time. Counts the sleeps; can raise the stop counter at a given
// sleep, and throw from opening files in one folder.
class NoSleepEnv : public platform::EnvWrapper {
 public:
  NoSleepEnv() : EnvWrapper(platform::Env::Default()) { platform::Env::SetDefaultForTesting(this); }
  ~NoSleepEnv() override { platform::Env::SetDefaultForTesting(nullptr); }

  void SleepMs(uint32_t ms) override {
    ++sleeps;
    if (stop_at_sleep && sleeps == stop_at_sleep) RaiseStop();
  }
  uint32_t OpenFile(const std::string& path, const platform::FileOptions& opt,
                    std::unique_ptr<platform::File>* out) override {
    if (!throw_in.empty() && path.rfind(throw_in, 0) == 0) throw std::bad_alloc();
    return EnvWrapper::OpenFile(path, opt, out);
  }

  std::atomic<int> sleeps{0};
  std::atomic<int> stop_at_sleep{0};  // 0: never
  std::string throw_in;   // folder prefix
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs a shell command; its exit status, with what it printed in *said.
inline int RunCommand(const std::string& command, std::string* said = nullptr) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (said) *said = out;
  return pclose(p);
}

class OutgoingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_home_ = std::make_unique<testing::TempHome>();
    home_ = temp_home_->path();
    ZUDOVI_ClearStop();
    ClearUnansweredTests();
    std::memset(&ParamsForTesting(), 0, sizeof(GwParams));
    WriteRegistry("");
  }
  void TearDown() override {
    if (initialised_) ZUDOVI_UnInitialize();
    ZUDOVI_ClearStop();
    temp_home_.reset();
  }

  // The SMTP connection's values with `more` lines (and the four flag sets
  // unless told otherwise); Start() then initialises and loads them.
  // `extra`: further sections (services).
  void WriteRegistry(const std::string& more, bool flag_sets = true, const std::string& extra = "") {
    std::ofstream out(home_ + "/registry.reg", std::ios::binary | std::ios::trunc);
    out << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\QUENTARA\\stelvin-gw-M]\r\n"
        << "\"ConnType\"=dword:00000000\r\n\"ConnName\"=\"smtp1\"\r\n\"INITmail_root\"=\"" << home_
        << "/mail\"\r\n\"SMTPserver\"=\"mail.stz.test\"\r\n\"my_email\"=\"gateway1@stz.test\"\r\n"
        << "\"POP3server\"=\"pop.stz.test\"\r\n\"POP3mailbox\"=\"gateway1@stz.test\"\r\n\"POP3password\"=\"pw\"\r\n"
        << (flag_sets ? "\"OutputMessageFlags\"=dword:00000000\r\n\"InputMessageFlags\"=dword:00000000\r\n"
                        "\"NotifyFlags\"=dword:00000000\r\n\"ArchiveFlags\"=dword:00000000\r\n"
                      : "")
        << more << "\r\n\r\n"
        << extra;
    out.close();
    qncom::ResetForTesting();
  }

  void Start() {
    ASSERT_EQ(ZUDOVI_Initialize(0, nullptr), 0);
    initialised_ = true;
    char program[] = "outgoing";
    ASSERT_EQ(ZUDOVI_ConfigLoadParams(program), 0);
  }

  std::unique_ptr<store::StoreDatabase> Db() {
    std::string error;
    auto db = store::StoreDatabase::Open(store::StoreDatabasePath(), &error);
    EXPECT_TRUE(db) << error;
    return db;
  }
  int64_t Enqueue(const store::OutgoingMessage& m) {
    int64_t id = 0;
    EXPECT_TRUE(Db()->Enqueue(m, &id));
    return id;
  }
  store::SentState StateOf(int64_t id) {
    store::OutgoingMessage m;
    store::SentState s;
    EXPECT_TRUE(Db()->LoadOutgoing(id, &m, &s));
    return s;
  }

  static store::OutgoingMessage Message(const std::string& subject, uint32_t flags = 0) {
    store::OutgoingMessage m;
    m.recipients = {{"SMTP", "user@peer.test"}};
    m.subject = subject;
    m.body = "Hello,\r\nthe report is attached.\r\n";
    m.flags = flags;
    m.attachments = {{"report.bin", std::string("\x00\x01\x02\xFF", 4), 0}};
    return m;
  }

  // A folder under the mail root as the library spells it: the system's
  // separators after the configured root.
  std::string MailDir(std::string sub) {
    std::replace(sub.begin(), sub.end(), '/', platform::kPathSeparator);
    return home_ + "/mail" + sub;
  }
  std::string OutDir() { return MailDir("/Out/"); }
  std::vector<std::string> OutFiles() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(OutDir()))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string SentLog() { return ReadAll(home_ + "/logs/slnsent.log"); }
  std::string Events() {
    SLN_FlushEvents(0, 1);
    return ReadAll(home_ + "/logs/events.log");
  }

  // A record for one pass, as the worker makes it.
  std::unique_ptr<pmstruc> Record(SGW_CONTEXT* store) {
    auto pm = std::make_unique<pmstruc>();
    pm->params = ConfigSnapshot();
    pm->pStore = store;
    EXPECT_EQ(ReadFlagsFromReg(pm.get()), 0);
    return pm;
  }

  // The test PKI's certificate stores in this home (made once per binary):
  // gateway1@stz.test signs, user@peer.test has a certificate to encrypt for.
  void InstallTestPki() {
    static std::string pki;
    if (pki.empty()) {
      pki = testing::MakeTempDir("stz-out-pki-");
      EXPECT_EQ(crypto::MakeTestPki(pki), 0u);
      std::atexit([] { std::filesystem::remove_all(pki); });
    }
    pki_ = pki + "/pki/";
    EXPECT_TRUE(testing::CopyTree(pki + "/certs", home_ + "/certs"));
  }

  // Waits (really, briefly) until cond holds; false after 20 s.
  template <class Cond>
  static bool Eventually(Cond cond) {
    for (int i = 0; i < 2000; ++i) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The workers have ended: the stop is raised and no thread counts itself active.
  static bool WorkersEnded() { return ZUDOVI_GetStop() != 0 && ZUDOVI_ActiveThreads() == 0; }

  std::unique_ptr<testing::TempHome> temp_home_;
  std::string home_;
  std::string pki_;  // root.crt, user.crt, user.key, ...
  bool initialised_ = false;
  NoSleepEnv env_;
};

}  // namespace stz::outgoing_test
