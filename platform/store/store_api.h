// The gateway store as the library calls it: SGW_* operations over the
// records of store_records.h. Each call goes to GatewayStore::Current(),
// the SQLite store unless a test installed another (see scripted_store.h).
// Statuses: 0 success unless a comment says otherwise.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/store/store_records.h"

// Opens the worker's fetch state; 0 = ready.
uint32_t SGW_init_get_files(SGW_CONTEXT* ctx);
uint32_t SGW_deinit_get_files(SGW_CONTEXT* ctx);
// Nonzero: received messages go in as records (database mode).
uint32_t SGW_is_bd(SGW_CONTEXT* ctx);
uint32_t SGW_output_life_signal(SGW_CONTEXT* ctx);
uint32_t SGW_input_life_signal(SGW_CONTEXT* ctx);
// 0 = the oldest waiting message handed out; 1 = none waits; 0xFFFFFFFF error.
uint32_t SGW_get_files(SGW_CONTEXT* ctx, uint64_t engine, SGW_FILES* files);
// outcome 0 sent, 1 refused or failed, 2 engine failure; hash upper-case
// text, empty when none. Negative = failure.
uint32_t SGW_delete_files(SGW_CONTEXT* ctx, SGW_FILES* files, uint32_t outcome, const char* hash);
// Before the queue file of a handed-out message takes its final name: that
// name (without folder) and the hash, kept with the message until its
// outcome, so that a pass after a crash can tell the message went out.
// 0; kStoreNotFound when the message is no longer held by this process.
uint32_t SGW_note_output(SGW_CONTEXT* ctx, SGW_FILES* files, const char* file_name, const char* hash);
// What an earlier hand-out of this message noted: 0 with both pointers set
// (valid until SGW_free_files), kStoreNotFound when nothing was noted.
uint32_t SGW_get_noted_output(SGW_FILES* files, const char** file_name, const char** hash);
uint32_t SGW_free_files(SGW_FILES* files);
uint32_t SGW_free_get_files(SGW_CONTEXT* ctx);
// One received message: init, records, flush (one transaction).
uint32_t SGW_store_bd_init(SGW_CONTEXT* ctx, uint64_t engine);
uint32_t SGW_store_bd_add(SGW_CONTEXT* ctx, uint64_t engine, const GGG_RECORD* record);
uint32_t SGW_store_bd_flush(SGW_CONTEXT* ctx);
// File mode: one attachment of a received message.
uint32_t SGW_store_file_ext(const SGW_FILE_EXT* file);
// 0 = the sent message with this hash is marked confirmed.
uint32_t SGW_ticket_hash(const char* hash);
// File mode, around the attachments of one message that carry this
// delivery key: begin removes what an interrupted delivery of the key left
// (0, or kStoreAlreadyDelivered when it was finished); done remembers the
// key beside the files (0, or kStoreAlreadyDelivered).
uint32_t SGW_store_file_begin(const char* key);
uint32_t SGW_store_file_done(const char* key);
// 0 when a message with this delivery key was delivered (records committed
// with GGG_DELIVERY_KEY, or files finished by SGW_store_file_done);
// kStoreNotFound when not; kStoreError when the store cannot tell.
uint32_t SGW_is_delivered(SGW_CONTEXT* ctx, const char* key);
// After a delivery with this key was logged and reported: remembers that,
// so that a run after a crash in between makes the report it lacks.
// 0, kStoreRefused for a bad key, kStoreError.
uint32_t SGW_note_closed(SGW_CONTEXT* ctx, const char* key);
// 0 when the delivery with this key was noted closed, kStoreNotFound when
// not, kStoreError when the store cannot tell.
uint32_t SGW_is_closed(SGW_CONTEXT* ctx, const char* key);

namespace stz::store {

enum class StoreOp {
  kInitGetFiles, kDeinitGetFiles, kIsBd, kOutputLifeSignal, kInputLifeSignal,
  kGetFiles, kDeleteFiles, kNoteOutput, kGetNotedOutput, kFreeFiles, kFreeGetFiles,
  kStoreBdInit, kStoreBdAdd, kStoreBdFlush, kStoreFileExt, kTicketHash,
  kStoreFileBegin, kStoreFileDone, kIsDelivered, kNoteClosed, kIsClosed,
  kCount
};
const char* StoreOpName(StoreOp op);

// One implementation of the store operations. Implementations are
// thread-safe; one context is used by one thread at a time.
class GatewayStore {
 public:
  virtual ~GatewayStore() = default;

  // The store in use. Never deleted.
  static GatewayStore* Current();
  // Replaces Current() until called again with nullptr. For tests only;
  // the caller keeps ownership.
  static void SetForTesting(GatewayStore* store);

  virtual uint32_t InitGetFiles(SGW_CONTEXT* ctx) = 0;
  virtual uint32_t DeinitGetFiles(SGW_CONTEXT* ctx) = 0;
  virtual uint32_t IsBd(SGW_CONTEXT* ctx) = 0;
  virtual uint32_t LifeSignal(SGW_CONTEXT* ctx, bool output) = 0;
  virtual uint32_t GetFiles(SGW_CONTEXT* ctx, uint64_t engine, SGW_FILES* files) = 0;
  virtual uint32_t DeleteFiles(SGW_CONTEXT* ctx, SGW_FILES* files, uint32_t outcome,
                               const char* hash) = 0;
  virtual uint32_t NoteOutput(SGW_CONTEXT* ctx, SGW_FILES* files, const char* file_name, const char* hash) = 0;
  virtual uint32_t GetNotedOutput(SGW_FILES* files, const char** file_name, const char** hash) = 0;
  virtual uint32_t FreeFiles(SGW_FILES* files) = 0;
  virtual uint32_t FreeGetFiles(SGW_CONTEXT* ctx) = 0;
  virtual uint32_t StoreBdInit(SGW_CONTEXT* ctx, uint64_t engine) = 0;
  virtual uint32_t StoreBdAdd(SGW_CONTEXT* ctx, uint64_t engine, const GGG_RECORD* record) = 0;
  virtual uint32_t StoreBdFlush(SGW_CONTEXT* ctx) = 0;
  virtual uint32_t StoreFileExt(const SGW_FILE_EXT* file) = 0;
  virtual uint32_t TicketHash(const char* hash) = 0;
  virtual uint32_t StoreFileBegin(const char* key) = 0;
  virtual uint32_t StoreFileDone(const char* key) = 0;
  virtual uint32_t IsDelivered(SGW_CONTEXT* ctx, const char* key) = 0;
  virtual uint32_t NoteClosed(SGW_CONTEXT* ctx, const char* key) = 0;
  virtual uint32_t IsClosed(SGW_CONTEXT* ctx, const char* key) = 0;
};

// Status values of the SQLite store.
constexpr uint32_t kStoreNone = 1;                // nothing waits
constexpr uint32_t kStoreError = 0xFFFFFFFF;      // database or system failure
constexpr uint32_t kStoreRefused = 0xE0030001;    // bad call or bad record
constexpr uint32_t kStoreNotFound = 0xE0030002;   // no such entry (ticket, id, key)
constexpr uint32_t kStoreAlreadyDelivered = 0xE0030003;  // the delivery key is taken

// A delivery key: 1 to 127 characters of [0-9A-Za-z], so that it is safe
// in a file name and in SQL text alike.
bool IsDeliveryKey(std::string_view key);
inline bool IsDeliveryKey(const char* key) { return key && IsDeliveryKey(std::string_view(key)); }
}  // namespace stz::store
