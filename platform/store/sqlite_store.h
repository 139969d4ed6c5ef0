// The gateway store over one SQLite database per gateway (store_settings.h).
// Each worker context holds its own connection; SGW_ticket_hash shares one
// process-wide connection under a lock. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/store/store_api.h"
#include "platform/store/store_database.h"

namespace stz::store {

// Holds no per-worker state itself, since each context's Session carries that; its only members
// serve SGW_ticket_hash, which has no context.
class SqliteStore : public GatewayStore {
 public:
  uint32_t InitGetFiles(SGW_CONTEXT* ctx) override;
  uint32_t DeinitGetFiles(SGW_CONTEXT* ctx) override;
  uint32_t IsBd(SGW_CONTEXT* ctx) override;
  uint32_t LifeSignal(SGW_CONTEXT* ctx, bool output) override;
  uint32_t GetFiles(SGW_CONTEXT* ctx, uint64_t engine, SGW_FILES* files) override;
  uint32_t DeleteFiles(SGW_CONTEXT* ctx, SGW_FILES* files, uint32_t outcome, const char* hash) override;
  uint32_t NoteOutput(SGW_CONTEXT* ctx, SGW_FILES* files, const char* file_name, const char* hash) override;
  uint32_t GetNotedOutput(SGW_FILES* files, const char** file_name, const char** hash) override;
  uint32_t FreeFiles(SGW_FILES* files) override;
  uint32_t FreeGetFiles(SGW_CONTEXT* ctx) override;
  uint32_t StoreBdInit(SGW_CONTEXT* ctx, uint64_t engine) override;
  uint32_t StoreBdAdd(SGW_CONTEXT* ctx, uint64_t engine, const GGG_RECORD* record) override;
  uint32_t StoreBdFlush(SGW_CONTEXT* ctx) override;
  uint32_t StoreFileExt(const SGW_FILE_EXT* file) override;
  uint32_t TicketHash(const char* hash) override;
  uint32_t StoreFileBegin(const char* key) override;
  uint32_t StoreFileDone(const char* key) override;
  uint32_t IsDelivered(SGW_CONTEXT* ctx, const char* key) override;
  uint32_t NoteClosed(SGW_CONTEXT* ctx, const char* key) override;
  uint32_t IsClosed(SGW_CONTEXT* ctx, const char* key) override;

 private:
  // Serializes every TicketHash call, including opening or reopening ticket_db_.
  std::mutex ticket_mu_;
  // Null until the first TicketHash, and null again after a failed open, so the next call retries;
  // replaced when StoreDatabasePath() changes.
  std::unique_ptr<StoreDatabase> ticket_db_;  // guarded by ticket_mu_
};

}  // namespace stz::store
