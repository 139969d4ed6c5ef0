// What the incoming tests share: a state folder with the store in it, a
// store double that keeps a copy of every record it is given, and an Env
// that sleeps no time and can raise the stop counter after so many sleeps.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "message/address_forms.h"
#include "message/gw_message.h"
#include "pipeline/pmstruc.h"
#include "platform/os/env_wrapper.h"
#include "platform/qncom/qncom.h"
#include "platform/store/sqlite_store.h"
#include "platform/store/store_api.h"
#include "stzudovi.h"
#include "testing/scripted_store.h"
#include "testing/temp_home.h"

namespace stz::incoming {

// A copy of one GGG_RECORD or SGW_FILE_EXT, texts as strings.
struct Stored {
  uint32_t kind = 0;  // GGG_* kind; 0 for a file-mode attachment
  uint32_t flags = 0;
  std::string type, addr, text, data, name;
  uint64_t date = 0;
  std::vector<std::string> recipients;  // file mode: "TYPE:addr"
};

// Forwards every call to ScriptedStore and keeps a copy only when that call returns 0, so records
// mirror what the store accepted. StoreBdInit empties records, so after retries only the last
// attempt's records remain.
class RecordingStore : public store::ScriptedStore {
 public:
  using ScriptedStore::ScriptedStore;
  uint32_t StoreBdAdd(SGW_CONTEXT* ctx, uint64_t engine, const GGG_RECORD* r) override {
    // The copy is taken after the call succeeds, so a scripted failure leaves records as they
    // were.
    uint32_t status = ScriptedStore::StoreBdAdd(ctx, engine, r);
    if (status == 0) records.push_back(Copy(*r));
    return status;
  }
  uint32_t StoreFileExt(const SGW_FILE_EXT* f) override {
    uint32_t status = ScriptedStore::StoreFileExt(f);
    if (status != 0) return status;
    Stored s;
    s.flags = f->dwFlags;
    s.type = Text(f->pszFromType);
    s.addr = Text(f->pszFromAddr);
    s.name = Text(f->pszFileName);
    s.data.assign(f->pContent ? f->pContent : "", f->cbContent);
    // Each recipient is kept as "TYPE:addr"; a null type or address becomes an empty side of the
    // colon.
    for (uint32_t i = 0; i < f->cRecipients; ++i)
      s.recipients.push_back(Text(f->pRecipients[i].pszType) + ":" + Text(f->pRecipients[i].pszAddr));
    records.push_back(s);
    return 0;
  }
  uint32_t TicketHash(const char* hash) override {
    // The hash is listed before the call is forwarded, so even a ticket that the store rejects
    // shows up in tickets.
    tickets.push_back(Text(hash));
    return ScriptedStore::TicketHash(hash);
  }
  uint32_t StoreBdInit(SGW_CONTEXT* ctx, uint64_t engine) override {
    records.clear();  // a new attempt starts the message afresh
    return ScriptedStore::StoreBdInit(ctx, engine);
  }

  // Kinds in the order they were stored, so a test can check the sequence of records for one
  // message in one comparison.
  std::vector<uint32_t> Kinds() const {
    std::vector<uint32_t> kinds;
    for (const Stored& s : records) kinds.push_back(s.kind);
    return kinds;
  }

  std::vector<Stored> records;
  std::vector<std::string> tickets;  // every SGW_ticket_hash

 private:
  // Turns null into an empty string, so a missing field compares equal to "".
  static std::string Text(const char* p) { return p ? p : ""; }
  // Only the fields that belong to the record's kind are copied; the rest keep their defaults.
  // Unknown kinds keep just kind and flags.
  static Stored Copy(const GGG_RECORD& r) {
    Stored s;
    s.kind = r.kind;
    s.flags = r.dwFlags;
    switch (r.kind) {
      case GGG_FROM: s.type = Text(r.pszFromType); s.addr = Text(r.pszFromAddr); break;
      case GGG_RECIPIENT: s.type = Text(r.pszRcptType); s.addr = Text(r.pszRcptAddr); break;
      case GGG_SUBJECT: s.text = Text(r.pszSubject); break;
      // Copied with cbHash as the length rather than up to a terminator, so zero bytes inside the
      // hash are kept.
      case GGG_HASH: case GGG_DELIVERY_KEY: s.text.assign(r.pszHash ? r.pszHash : "", r.cbHash); break;
      case GGG_SEND_DATE: s.date = r.tSendDate; break;
      case GGG_RECEIVE_DATE: s.date = r.tReceiveDate; break;
      case GGG_BODY: s.data.assign(r.pData ? r.pData : "", r.cbData); break;
      case GGG_ATTACHMENT: s.data.assign(r.pData ? r.pData : "", r.cbData); s.name = Text(r.pszFileName); break;
      default: break;
    }
    return s;
  }
};

// Sleeps no time; counts the sleeps and raises the stop counter at the
// stop_after-th one (0: never).
class SleeplessEnv : public platform::EnvWrapper {
 public:
  explicit SleeplessEnv(platform::Env* real) : EnvWrapper(real) {}
  // Never sleeps. With stop_after = 1 the stop is raised on the first sleep, as the
  // stopped-while-busy test uses. Because the check is an exact match on the count, the stop is
  // raised only once.
  void SleepMs(uint32_t ms) override {
    ++sleeps;
    slept_ms += ms;
    if (stop_after && sleeps == stop_after) ZUDOVI_SetStop();
  }
  int sleeps = 0;
  uint64_t slept_ms = 0;
  int stop_after = 0;
};

class IncomingTest : public ::testing::Test {
 protected:
  // The stop flag is cleared and the sleepless Env installed before anything runs, so no stop or
  // real sleep carries over between tests. The mail root and store folder both point inside the
  // temporary home.
  void SetUp() override {
    ZUDOVI_ClearStop();
    platform::Env::SetDefaultForTesting(&env_);
    QN_Initialize("stelvin-gw", 0x30001);
    SetString("INITmail_root", home_ + "/mail/");
    SetString("StoreFolder", home_ + "/files/");
    pm_ = std::make_unique<pmstruc>();
    pm_->pStore = &ctx_;
  }
  void TearDown() override {
    store::GatewayStore::SetForTesting(nullptr);
    // The store context is closed only if UseRealStore opened it. A scripted-only test never
    // called SGW_init_get_files.
    if (real_store_open_) SGW_deinit_get_files(&ctx_);
    QN_Uninitialize();
    platform::Env::SetDefaultForTesting(nullptr);
    ZUDOVI_ClearStop();
    if (pm_) std::free(pm_->pszAttNames);
  }
  void SetString(const char* name, const std::string& value) {
    ASSERT_EQ(SLN_ConfWriteString(SLN_GetConfig(0), name, value.c_str()), 0u) << name;
  }
  void SetDword(const char* name, uint32_t value) {
    ASSERT_EQ(SLN_ConfWriteDWORD(SLN_GetConfig(0), name, value), 0u) << name;
  }
  // The SQLite store behind the recording double, in database or file mode.
  void UseRealStore(bool database_mode) {
    // StoreMode is 1 for database mode and 0 for file mode.
    SetDword("StoreMode", database_mode ? 1 : 0);
    store_ = std::make_unique<RecordingStore>(&sqlite_);
    store::GatewayStore::SetForTesting(store_.get());
    // Opening goes through the recording double, which is already installed, so setup calls are
    // recorded too.
    ASSERT_EQ(SGW_init_get_files(&ctx_), 0u);
    real_store_open_ = true;
  }
  // The double alone: every call succeeds unless scripted otherwise.
  void UseScriptedStore(bool database_mode) {
    store_ = std::make_unique<RecordingStore>();
    // File mode comes from scripting the kIsBd call to fail, not from the configuration.
    if (!database_mode) store_->Fail(store::StoreOp::kIsBd, 0, -1);
    store::GatewayStore::SetForTesting(store_.get());
  }
  std::string Events() {
    // Pending events are flushed first, so the file holds everything raised so far. A missing file
    // reads as an empty string.
    SLN_FlushEvents(0, 1);
    std::string text;
    if (FILE* f = std::fopen((home_ + "/logs/events.log").c_str(), "rb")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
      std::fclose(f);
    }
    return text;
  }

  SleeplessEnv env_{platform::Env::Default()};
  testing::TempHome temp_;
  // Declared after temp_, so temp_ already exists when its path is taken.
  std::string home_ = temp_.path();
  store::SqliteStore sqlite_;
  std::unique_ptr<RecordingStore> store_;
  SGW_CONTEXT ctx_{};
  bool real_store_open_ = false;
  std::unique_ptr<pmstruc> pm_;
};

inline message::GwAttachment Attachment(const std::string& name, const std::string& content) {
  message::GwAttachment a;
  a.type = "application";
  a.subtype = "octet-stream";
  a.file_name = name;
  a.content = mime::MimeString(content);
  return a;
}

// Converts an Exchange-form name to its SMTP address and returns only that address; the display
// name is discarded.
inline std::string Encapsulated(const char* exchange_name) {
  char smtp[message::kEncapsulatedSize] = {};
  char display[message::kDisplayNameSize] = {};
  message::EX2SMTPAddr(exchange_name, smtp, sizeof smtp, display, sizeof display);
  return smtp;
}

}  // namespace stz::incoming
