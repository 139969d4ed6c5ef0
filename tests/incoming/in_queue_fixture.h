// A receiving gateway for the incoming worker's tests: the outgoing tests'
// gateway (state folder, registry, queue folders, SQLite store, an Env that
// sleeps no time) with the local engine behind a scripted one, and helpers
// to drop queue files into In and see where they went.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/engine/local_engine.h"
#include "platform/store/sqlite_store.h"
#include "testing/scripted_engine.h"
#include "testing/scripted_store.h"
#include "testing/shared_test_pki.h"
#include "tests/outgoing/outgoing_fixture.h"

namespace stz::incoming {

class InQueueTest : public outgoing_test::OutgoingTest {
 protected:
  void SetUp() override {
    OutgoingTest::SetUp();
    ASSERT_EQ(testing::SharedTestPki::CopyInto(home_), 0u);  // the engine's working certificate
    store::GatewayStore::SetForTesting(&store_);
    engine::SecureEngine::SetForTesting(&engine_);
  }
  void TearDown() override {
    engine::SecureEngine::SetForTesting(nullptr);
    store::GatewayStore::SetForTesting(nullptr);
    OutgoingTest::TearDown();
  }

  std::string InDir() { return MailDir("/In/"); }
  std::string BadDir() { return MailDir("/In/Bad/"); }
  std::string TrashDir() { return MailDir("/Trash/"); }

  void Drop(const std::string& name, const std::string& text) {
    std::ofstream(InDir() + name, std::ios::binary) << text;
  }
  // A plain message that the store takes as it is.
  static std::string PlainMessage(const std::string& subject) {
    return "From: alice@peer.test\r\nTo: gateway1@stz.test\r\nSubject: " + subject +
           "\r\nDate: Sat, 12 Dec 2026 10:00:00 +0000\r\n"
           "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nHello.\r\n";
  }
  static std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  store::SqliteStore sqlite_;
  store::ScriptedStore store_{&sqlite_};
  engine::LocalEngine local_;
  engine::ScriptedEngine engine_{&local_};
};

}  // namespace stz::incoming
