/*
 * Routes each exported SGW_* function to GatewayStore::Current(). Current() returns the test store
 * when one is installed, and otherwise a single SqliteStore made on first use that lives for the
 * process. The file also maps StoreOp values to their SGW names and defines the delivery-key check
 * used by the store and its callers.
 */
#include "platform/store/store_api.h"

#include <atomic>

#include "platform/store/sqlite_store.h"

namespace stz::store {
namespace {
// Atomic, so that a test can install or remove its store while other threads call Current(); the
// release store and acquire load make the installed object's setup visible to them.
std::atomic<GatewayStore*> g_test_store{nullptr};
}  // namespace

GatewayStore* GatewayStore::Current() {
  if (GatewayStore* s = g_test_store.load(std::memory_order_acquire)) return s;
  // A function-local static is initialized once even under concurrent first calls, and it is never
  // deleted, so calls during process exit still find it. It is reached only while no test store is
  // installed.
  static SqliteStore* store = new SqliteStore();  // lives for the process
  return store;
}

void GatewayStore::SetForTesting(GatewayStore* store) {
  g_test_store.store(store, std::memory_order_release);
}

const char* StoreOpName(StoreOp op) {
  // The names must stay in StoreOp order, since kNames[i] belongs to the i-th enumerator.
  static const char* const kNames[] = {
      "SGW_init_get_files", "SGW_deinit_get_files", "SGW_is_bd", "SGW_output_life_signal",
      "SGW_input_life_signal", "SGW_get_files", "SGW_delete_files", "SGW_note_output",
      "SGW_get_noted_output", "SGW_free_files",
      "SGW_free_get_files", "SGW_store_bd_init", "SGW_store_bd_add", "SGW_store_bd_flush",
      "SGW_store_file_ext", "SGW_ticket_hash", "SGW_store_file_begin", "SGW_store_file_done", "SGW_is_delivered",
      "SGW_note_closed",      "SGW_is_closed"};
  // Fails the build when a StoreOp is added or removed without its name.
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(StoreOp::kCount));
  return kNames[static_cast<size_t>(op)];
}

bool IsDeliveryKey(std::string_view key) {
  // Only ASCII letters and digits pass, checked byte by byte. Example: "Ab3" passes, "a-b" fails
  // on '-', and a 128-character key fails on length.
  if (key.empty() || key.size() > 127) return false;
  for (const char c : key)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

}  // namespace stz::store

using stz::store::GatewayStore;

// Each export looks up Current() at call time, so a store installed by SetForTesting takes effect
// on the next call. The output and input life signals differ only in the flag they pass.
uint32_t SGW_init_get_files(SGW_CONTEXT* ctx) { return GatewayStore::Current()->InitGetFiles(ctx); }
uint32_t SGW_deinit_get_files(SGW_CONTEXT* ctx) { return GatewayStore::Current()->DeinitGetFiles(ctx); }
uint32_t SGW_is_bd(SGW_CONTEXT* ctx) { return GatewayStore::Current()->IsBd(ctx); }
uint32_t SGW_output_life_signal(SGW_CONTEXT* ctx) { return GatewayStore::Current()->LifeSignal(ctx, true); }
uint32_t SGW_input_life_signal(SGW_CONTEXT* ctx) { return GatewayStore::Current()->LifeSignal(ctx, false); }
uint32_t SGW_get_files(SGW_CONTEXT* ctx, uint64_t engine, SGW_FILES* files) {
  return GatewayStore::Current()->GetFiles(ctx, engine, files);
}
uint32_t SGW_delete_files(SGW_CONTEXT* ctx, SGW_FILES* files, uint32_t outcome, const char* hash) {
  return GatewayStore::Current()->DeleteFiles(ctx, files, outcome, hash);
}
uint32_t SGW_note_output(SGW_CONTEXT* ctx, SGW_FILES* files, const char* file_name, const char* hash) {
  return GatewayStore::Current()->NoteOutput(ctx, files, file_name, hash);
}
uint32_t SGW_get_noted_output(SGW_FILES* files, const char** file_name, const char** hash) {
  return GatewayStore::Current()->GetNotedOutput(files, file_name, hash);
}
uint32_t SGW_free_files(SGW_FILES* files) { return GatewayStore::Current()->FreeFiles(files); }
uint32_t SGW_free_get_files(SGW_CONTEXT* ctx) { return GatewayStore::Current()->FreeGetFiles(ctx); }
uint32_t SGW_store_bd_init(SGW_CONTEXT* ctx, uint64_t engine) {
  return GatewayStore::Current()->StoreBdInit(ctx, engine);
}
uint32_t SGW_store_bd_add(SGW_CONTEXT* ctx, uint64_t engine, const GGG_RECORD* record) {
  return GatewayStore::Current()->StoreBdAdd(ctx, engine, record);
}
uint32_t SGW_store_bd_flush(SGW_CONTEXT* ctx) { return GatewayStore::Current()->StoreBdFlush(ctx); }
uint32_t SGW_store_file_ext(const SGW_FILE_EXT* file) { return GatewayStore::Current()->StoreFileExt(file); }
uint32_t SGW_ticket_hash(const char* hash) { return GatewayStore::Current()->TicketHash(hash); }
uint32_t SGW_store_file_begin(const char* key) { return GatewayStore::Current()->StoreFileBegin(key); }
uint32_t SGW_store_file_done(const char* key) { return GatewayStore::Current()->StoreFileDone(key); }
uint32_t SGW_is_delivered(SGW_CONTEXT* ctx, const char* key) { return GatewayStore::Current()->IsDelivered(ctx, key); }
uint32_t SGW_note_closed(SGW_CONTEXT* ctx, const char* key) { return GatewayStore::Current()->NoteClosed(ctx, key); }
uint32_t SGW_is_closed(SGW_CONTEXT* ctx, const char* key) { return GatewayStore::Current()->IsClosed(ctx, key); }
