// A store double for tests: passes each operation to an inner store (or
// answers it alone) and can be told to make any single operation fail.
// Install it with GatewayStore::SetForTesting. Thread-safe.
#pragma once

#include "platform/store/store_api.h"
#include "testing/call_script.h"

namespace stz::store {

class ScriptedStore : public GatewayStore {
 public:
  // inner: the store that does the work; nullptr answers every operation
  // with 0 except SGW_get_files (1, nothing waits), SGW_is_bd (1),
  // SGW_is_delivered and SGW_get_noted_output (kStoreNotFound) and
  // SGW_is_closed (0).
  explicit ScriptedStore(GatewayStore* inner = nullptr) : inner_(inner) {}

  // After `pass` more calls of op go through, the next `times` calls answer
  // `status` without reaching the inner store; times < 0 means always.
  void Fail(StoreOp op, uint32_t status, int times = 1, int pass = 0);
  // Calls of op so far, failed ones included.
  int Calls(StoreOp op) const;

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
  GatewayStore* inner_;
  CallScript<static_cast<size_t>(StoreOp::kCount)> script_;
};

}  // namespace stz::store
