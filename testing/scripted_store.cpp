/*
 * Routes every GatewayStore operation through one macro. script_.Next, indexed by the StoreOp
 * value, decides first whether this call answers a scripted status without reaching inner_.
 * Otherwise the call goes to the inner store, or, with none, the `alone` value is returned as it
 * stands. Unlike the engine double, `alone` here is an expression, not statements, so no output
 * argument is written when there is no inner store.
 */
#include "testing/scripted_store.h"

namespace stz::store {

void ScriptedStore::Fail(StoreOp op, uint32_t status, int times, int pass) {
  script_.Fail(static_cast<size_t>(op), status, times, pass);
}

int ScriptedStore::Calls(StoreOp op) const { return script_.Calls(static_cast<size_t>(op)); }

// Each operation: the scripted answer, else the inner store, else `alone`.
#define STZ_SCRIPTED(op, alone, call)                                \
  uint32_t status = 0;                                               \
  if (script_.Next(static_cast<size_t>(op), &status)) return status; \
  return inner_ ? inner_->call : (alone)

uint32_t ScriptedStore::InitGetFiles(SGW_CONTEXT* ctx) {
  // 0u keeps both arms of the conditional unsigned, matching the inner store's uint32_t answer.
  STZ_SCRIPTED(StoreOp::kInitGetFiles, 0u, InitGetFiles(ctx));
}
uint32_t ScriptedStore::DeinitGetFiles(SGW_CONTEXT* ctx) {
  STZ_SCRIPTED(StoreOp::kDeinitGetFiles, 0u, DeinitGetFiles(ctx));
}
// With no inner store, IsBd answers 1, not 0.
uint32_t ScriptedStore::IsBd(SGW_CONTEXT* ctx) { STZ_SCRIPTED(StoreOp::kIsBd, 1u, IsBd(ctx)); }
uint32_t ScriptedStore::LifeSignal(SGW_CONTEXT* ctx, bool output) {
  // The op is chosen by direction, so input and output life signals have separate script slots. A
  // test can fail one direction alone, and Calls counts the two apart.
  STZ_SCRIPTED(output ? StoreOp::kOutputLifeSignal : StoreOp::kInputLifeSignal, 0u, LifeSignal(ctx, output));
}
uint32_t ScriptedStore::GetFiles(SGW_CONTEXT* ctx, uint64_t engine, SGW_FILES* files) {
  // With no inner store, GetFiles answers kStoreNone and leaves files exactly as the caller passed
  // it.
  STZ_SCRIPTED(StoreOp::kGetFiles, kStoreNone, GetFiles(ctx, engine, files));
}
uint32_t ScriptedStore::DeleteFiles(SGW_CONTEXT* ctx, SGW_FILES* files, uint32_t outcome, const char* hash) {
  STZ_SCRIPTED(StoreOp::kDeleteFiles, 0u, DeleteFiles(ctx, files, outcome, hash));
}
uint32_t ScriptedStore::NoteOutput(SGW_CONTEXT* ctx, SGW_FILES* files, const char* file_name, const char* hash) {
  STZ_SCRIPTED(StoreOp::kNoteOutput, 0u, NoteOutput(ctx, files, file_name, hash));
}
uint32_t ScriptedStore::GetNotedOutput(SGW_FILES* files, const char** file_name, const char** hash) {
  // With no inner store, the answer is kStoreNotFound, and *file_name and *hash are not written,
  // so callers must not read them on that answer.
  STZ_SCRIPTED(StoreOp::kGetNotedOutput, kStoreNotFound, GetNotedOutput(files, file_name, hash));
}
uint32_t ScriptedStore::FreeFiles(SGW_FILES* files) { STZ_SCRIPTED(StoreOp::kFreeFiles, 0u, FreeFiles(files)); }
uint32_t ScriptedStore::FreeGetFiles(SGW_CONTEXT* ctx) {
  STZ_SCRIPTED(StoreOp::kFreeGetFiles, 0u, FreeGetFiles(ctx));
}
uint32_t ScriptedStore::StoreBdInit(SGW_CONTEXT* ctx, uint64_t engine) {
  STZ_SCRIPTED(StoreOp::kStoreBdInit, 0u, StoreBdInit(ctx, engine));
}
uint32_t ScriptedStore::StoreBdAdd(SGW_CONTEXT* ctx, uint64_t engine, const GGG_RECORD* record) {
  STZ_SCRIPTED(StoreOp::kStoreBdAdd, 0u, StoreBdAdd(ctx, engine, record));
}
uint32_t ScriptedStore::StoreBdFlush(SGW_CONTEXT* ctx) {
  STZ_SCRIPTED(StoreOp::kStoreBdFlush, 0u, StoreBdFlush(ctx));
}
uint32_t ScriptedStore::StoreFileExt(const SGW_FILE_EXT* file) {
  STZ_SCRIPTED(StoreOp::kStoreFileExt, 0u, StoreFileExt(file));
}
uint32_t ScriptedStore::TicketHash(const char* hash) { STZ_SCRIPTED(StoreOp::kTicketHash, 0u, TicketHash(hash)); }
uint32_t ScriptedStore::StoreFileBegin(const char* key) {
  STZ_SCRIPTED(StoreOp::kStoreFileBegin, 0u, StoreFileBegin(key));
}
uint32_t ScriptedStore::StoreFileDone(const char* key) {
  STZ_SCRIPTED(StoreOp::kStoreFileDone, 0u, StoreFileDone(key));
}
uint32_t ScriptedStore::IsDelivered(SGW_CONTEXT* ctx, const char* key) {
  // With no inner store, every key reads as not delivered (kStoreNotFound).
  STZ_SCRIPTED(StoreOp::kIsDelivered, kStoreNotFound, IsDelivered(ctx, key));
}
uint32_t ScriptedStore::NoteClosed(SGW_CONTEXT* ctx, const char* key) {
  STZ_SCRIPTED(StoreOp::kNoteClosed, 0u, NoteClosed(ctx, key));
}
uint32_t ScriptedStore::IsClosed(SGW_CONTEXT* ctx, const char* key) {
  STZ_SCRIPTED(StoreOp::kIsClosed, 0u, IsClosed(ctx, key));
}

#undef STZ_SCRIPTED

}  // namespace stz::store
