/*
 * Implements the gateway store on SQLite. Each worker context carries a Session, which holds its
 * own StoreDatabase connection and the message being received; the Session is found again from the
 * context's opaque bytes by a magic value. GetFiles takes an outgoing message into a heap
 * HandedOut block that owns every string the SGW_FILES record points to. The block is registered
 * in a process-wide set so that later calls can check the pointer; DeleteFiles then settles it and
 * FreeFiles releases it. Received messages build up through StoreBdInit, StoreBdAdd and
 * StoreBdFlush, while file mode and delivery-key marks go to attachment_files.h.
 */
#include "platform/store/sqlite_store.h"

#include <cstring>
#include <optional>
#include <utility>
#include <unordered_set>
#include <vector>

#include "platform/os/env.h"
#include "platform/qncom/qncom.h"
#include "platform/store/attachment_files.h"
#include "platform/store/store_settings.h"

namespace stz::store {
namespace {

using platform::env;

constexpr uint32_t kContextMagic = 0x43574753;  // "SGWC"
constexpr size_t kMaxHash = 128;
constexpr size_t kMaxNotedFile = 260;  // a queue file name, as Windows allows it

// What one worker context holds, behind the caller's 320 bytes.
struct Session {
  std::unique_ptr<StoreDatabase> db;
  std::optional<ReceivedMessage> pending;  // between SGW_store_bd_init and _flush
};

// Copied byte for byte into SGW_CONTEXT::opaque; a context whose bytes do not carry kContextMagic
// is treated as having no session.
struct ContextLayout {
  Session* session;
  uint32_t magic;
};
static_assert(sizeof(ContextLayout) <= sizeof(SGW_CONTEXT));

// Reads the layout back by copy. Returns nullptr for a null context and for one whose opaque bytes
// lack the magic, which includes every context DeinitGetFiles has zeroed.
Session* SessionOf(SGW_CONTEXT* ctx) {
  if (!ctx) return nullptr;
  ContextLayout layout;
  std::memcpy(&layout, ctx->opaque, sizeof layout);
  return layout.magic == kContextMagic ? layout.session : nullptr;
}

// A message handed out by SGW_get_files and everything its record points to.
struct HandedOut {
  std::string db_path;
  int64_t id = 0;
  bool settled = false;  // SGW_delete_files recorded its outcome
  OutgoingMessage msg;
  std::optional<std::pair<std::string, std::string>> noted;  // an earlier hand-out's file and hash
  // Filled by FillRecord; the record's pRecipients and pAttachments point into these two vectors,
  // so they must not change after hand-out.
  std::vector<SGW_RECIPIENT> recipients;
  std::vector<SGW_ATTACH> attachments;
};

// Blocks handed out and not yet freed, so that a stray pointer in a record
// is refused instead of followed.
std::mutex g_blocks_mu;
// Allocated once and never deleted, so the set still exists for calls made while static objects
// are being destroyed.
std::unordered_set<HandedOut*>& Blocks() {
  static auto* blocks = new std::unordered_set<HandedOut*>();
  return *blocks;
}

// Returns the block only while it is registered, checked under g_blocks_mu; a null record, a null
// pStoreBlock or a block already freed gives nullptr.
HandedOut* BlockOf(const SGW_FILES* files) {
  if (!files || !files->pStoreBlock) return nullptr;
  auto* block = static_cast<HandedOut*>(files->pStoreBlock);
  std::lock_guard<std::mutex> lock(g_blocks_mu);
  return Blocks().count(block) ? block : nullptr;
}

void Report(const char* op, const std::string& reason) {
  SLN_LogEvent(1, 0xE0020011, std::string("Gateway store: ") + op + ": " + reason);
}

std::string Text(const char* p) { return p ? p : ""; }

// Every pointer set in *f points into b's own strings and vectors, so it stays valid until
// FreeFiles deletes b. Empty vectors give nullptr with a count of 0, and an absent subject gives a
// null pszSubject.
void FillRecord(HandedOut* b, SGW_FILES* f) {
  for (const StoreAddress& r : b->msg.recipients) b->recipients.push_back({r.type.c_str(), r.addr.c_str()});
  for (const StoreAttachment& a : b->msg.attachments) {
    SGW_ATTACH att{};
    att.pContent = a.content.data();
    att.cbContent = static_cast<uint32_t>(a.content.size());
    att.pszFileName = a.name.c_str();
    b->attachments.push_back(att);
  }
  std::memset(f, 0, sizeof *f);
  f->pAttachments = b->attachments.empty() ? nullptr : b->attachments.data();
  f->cAttachments = static_cast<uint32_t>(b->attachments.size());
  f->pRecipients = b->recipients.empty() ? nullptr : b->recipients.data();
  f->cRecipients = static_cast<uint32_t>(b->recipients.size());
  f->pszSubject = b->msg.subject ? b->msg.subject->data() : nullptr;
  f->pBody = b->msg.body.c_str();
  f->cbBody = static_cast<uint32_t>(b->msg.body.size());
  f->dwFlags = b->msg.flags;
  f->pszFromType = b->msg.from.type.c_str();
  f->pszFromAddr = b->msg.from.addr.c_str();
  f->qwStoreId = static_cast<uint64_t>(b->id);
  f->pStoreBlock = b;
}

// Copies one record into the message being received.
bool TakeRecord(const GGG_RECORD& r, ReceivedMessage* m) {
  // Returns false for a record the store refuses: an unknown kind, a nonzero length with a null
  // pointer, a hash or key longer than kMaxHash, a second delivery key, or a key failing
  // IsDeliveryKey. Flag, subject, body, sender and the dates are replaced by each later record;
  // recipients and attachments add up.
  switch (r.kind) {
    case GGG_FLAG: m->flags = r.dwFlags; return true;
    case GGG_SUBJECT:
      if (r.pszSubject) m->subject = r.pszSubject;
      else m->subject.reset();
      return true;
    case GGG_BODY:
      // A null pointer with length 0 leaves the body absent; a non-null pointer with length 0
      // makes it an empty body.
      if (r.cbData > 0 && !r.pData) return false;
      if (r.pData) m->body = std::string(r.pData, r.cbData);
      else m->body.reset();
      return true;
    case GGG_FROM: m->from = {Text(r.pszFromType), Text(r.pszFromAddr)}; return true;
    case GGG_HASH:
      if (r.cbHash > kMaxHash || (r.cbHash > 0 && !r.pszHash)) return false;
      m->hash = std::string(r.pszHash ? r.pszHash : "", r.cbHash);
      // Example: cbHash 6 over "AB\0\0\0\0" stores "AB".
      m->hash.resize(std::strlen(m->hash.c_str()));  // a length past the terminator
      return true;
    case GGG_SEND_DATE: m->send_date = r.tSendDate; return true;
    case GGG_RECEIVE_DATE: m->receive_date = r.tReceiveDate; return true;
    case GGG_RECIPIENT: m->recipients.push_back({Text(r.pszRcptType), Text(r.pszRcptAddr)}); return true;
    case GGG_ATTACHMENT:
      if (r.cbData > 0 && !r.pData) return false;
      // A null pData with cbData 0 gives empty content without reading the pointer.
      m->attachments.push_back({Text(r.pszFileName), std::string(r.pData ? r.pData : "", r.cbData), r.dwFlags});
      return true;
    case GGG_DELIVERY_KEY: {
      // A null pointer is refused here even with length 0, unlike a hash.
      if (r.cbHash > kMaxHash || !r.pszHash || !m->delivery_key.empty()) return false;
      std::string key(r.pszHash, r.cbHash);
      key.resize(std::strlen(key.c_str()));
      if (!IsDeliveryKey(key.c_str())) return false;
      m->delivery_key = key;
      return true;
    }
    default: return false;
  }
}

}  // namespace

// Calling this again on a live context first frees the old session, so a repeated init does not
// leave a connection behind.
uint32_t SqliteStore::InitGetFiles(SGW_CONTEXT* ctx) {
  if (!ctx) return kStoreRefused;
  if (SessionOf(ctx)) DeinitGetFiles(ctx);
  std::string error;
  auto db = StoreDatabase::Open(StoreDatabasePath(), &error);
  if (!db) {
    Report("SGW_init_get_files", error);
    return kStoreError;
  }
  db->ReleaseAbandoned();
  auto* session = new Session{std::move(db), std::nullopt};
  ContextLayout layout{session, kContextMagic};
  // The whole opaque area is zeroed first, so the bytes past the layout are defined.
  std::memset(ctx->opaque, 0, sizeof ctx->opaque);
  std::memcpy(ctx->opaque, &layout, sizeof layout);
  return 0;
}

uint32_t SqliteStore::DeinitGetFiles(SGW_CONTEXT* ctx) {
  Session* s = SessionOf(ctx);
  if (!s) return kStoreRefused;
  // Destroying the Session destroys its StoreDatabase and drops any unflushed received message;
  // the zeroed bytes make a second deinit return kStoreRefused.
  delete s;
  std::memset(ctx->opaque, 0, sizeof ctx->opaque);
  return 0;
}

// Depends only on the setting; the context is not examined.
uint32_t SqliteStore::IsBd(SGW_CONTEXT*) { return StoreDatabaseMode() ? 1 : 0; }

uint32_t SqliteStore::LifeSignal(SGW_CONTEXT* ctx, bool output) {
  Session* s = SessionOf(ctx);
  if (!s) return kStoreRefused;
  if (!s->db->LifeSignal(output ? "output" : "input", env()->NowUnix())) {
    Report(output ? "SGW_output_life_signal" : "SGW_input_life_signal", s->db->LastError());
    return kStoreError;
  }
  return 0;
}

uint32_t SqliteStore::GetFiles(SGW_CONTEXT* ctx, uint64_t, SGW_FILES* files) {
  Session* s = SessionOf(ctx);
  // Unlike most calls here, a bad context gives kStoreError, the error status SGW_get_files
  // documents.
  if (!s || !files) return kStoreError;
  // Cleared first, so the caller sees an empty record on every nonzero return.
  std::memset(files, 0, sizeof *files);
  auto block = std::make_unique<HandedOut>();
  int64_t owner = env()->ProcessId();
  uint32_t r = s->db->TakeOldest(owner, &block->id, &block->msg);
  // When nothing waits, TakeOldest is tried a second time only if ReleaseAbandoned returns true.
  if (r == kStoreNone && s->db->ReleaseAbandoned())
    r = s->db->TakeOldest(owner, &block->id, &block->msg);
  if (r == kStoreNone) return kStoreNone;
  if (r != 0) {
    Report("SGW_get_files", s->db->LastError());
    return kStoreError;
  }
  // Kept because FreeFiles gets no context and must open its own connection by this path.
  block->db_path = s->db->path();
  // A file name and hash noted by an earlier hand-out of the same id are copied into the block for
  // SGW_get_noted_output.
  if (std::string file, hash; s->db->LoadNote(block->id, &file, &hash)) block->noted.emplace(file, hash);
  FillRecord(block.get(), files);
  std::lock_guard<std::mutex> lock(g_blocks_mu);
  // The block is registered only once the record is complete; from here it lives until FreeFiles.
  Blocks().insert(block.release());
  return 0;
}

uint32_t SqliteStore::DeleteFiles(SGW_CONTEXT* ctx, SGW_FILES* files, uint32_t outcome, const char* hash) {
  Session* s = SessionOf(ctx);
  HandedOut* b = BlockOf(files);
  // outcome must be 0, 1 or 2; anything else is refused before the database is touched.
  if (!s || !b || outcome > 2) return kStoreRefused;
  std::string h = Text(hash);
  if (h.size() > kMaxHash) return kStoreRefused;
  uint32_t r = s->db->MarkSent(b->id, outcome, h, env()->NowUnix());
  if (r == kStoreError) Report("SGW_delete_files", s->db->LastError());
  // Only a recorded outcome settles the block; an unsettled block makes FreeFiles release the
  // message.
  if (r == 0) b->settled = true;
  return r;
}

uint32_t SqliteStore::NoteOutput(SGW_CONTEXT* ctx, SGW_FILES* files, const char* file_name, const char* hash) {
  Session* s = SessionOf(ctx);
  HandedOut* b = BlockOf(files);
  std::string file = Text(file_name), h = Text(hash);
  // An empty or missing file name is refused, while an empty hash is allowed.
  if (!s || !b || file.empty() || file.size() > kMaxNotedFile || h.size() > kMaxHash) return kStoreRefused;
  uint32_t r = s->db->NoteOutput(b->id, env()->ProcessId(), file, h);
  if (r == kStoreError) Report("SGW_note_output", s->db->LastError());
  return r;
}

uint32_t SqliteStore::GetNotedOutput(SGW_FILES* files, const char** file_name, const char** hash) {
  HandedOut* b = BlockOf(files);
  if (!b || !file_name || !hash) return kStoreRefused;
  if (!b->noted) return kStoreNotFound;
  *file_name = b->noted->first.c_str();
  *hash = b->noted->second.c_str();
  return 0;
}

uint32_t SqliteStore::FreeFiles(SGW_FILES* files) {
  HandedOut* b = BlockOf(files);
  // A null record or null pStoreBlock has nothing to free and gives 0; an unregistered pointer is
  // refused and never dereferenced.
  if (!b) return files && files->pStoreBlock ? kStoreRefused : 0;
  {
    std::lock_guard<std::mutex> lock(g_blocks_mu);
    // Unregistered before any other work, so that no other call on this record finds the block
    // from here on.
    Blocks().erase(b);
  }
  // A message whose outcome never came back waits again for the next pass.
  if (!b->settled) {
    std::string error;
    // A fresh connection from the saved path, since the worker's session may already be gone.
    auto db = StoreDatabase::Open(b->db_path, &error);
    if (!db || !db->Release(b->id, env()->ProcessId()))
      Report("SGW_free_files", db ? db->LastError() : error);
  }
  delete b;
  // Zeroing the record makes a repeated free of it return 0.
  std::memset(files, 0, sizeof *files);
  return 0;
}

// Frees nothing; the session stays until DeinitGetFiles.
uint32_t SqliteStore::FreeGetFiles(SGW_CONTEXT* ctx) { return SessionOf(ctx) ? 0 : kStoreRefused; }

uint32_t SqliteStore::StoreBdInit(SGW_CONTEXT* ctx, uint64_t) {
  Session* s = SessionOf(ctx);
  if (!s) return kStoreRefused;
  s->pending.emplace();  // a message left unflushed before is dropped
  return 0;
}

uint32_t SqliteStore::StoreBdAdd(SGW_CONTEXT* ctx, uint64_t, const GGG_RECORD* record) {
  Session* s = SessionOf(ctx);
  // Needs a pending message from StoreBdInit; after a flush there is none until the next init.
  if (!s || !s->pending || !record) return kStoreRefused;
  if (!TakeRecord(*record, &*s->pending)) {
    Report("SGW_store_bd_add", "record of kind " + std::to_string(record->kind) + " refused");
    return kStoreRefused;
  }
  return 0;
}

uint32_t SqliteStore::StoreBdFlush(SGW_CONTEXT* ctx) {
  Session* s = SessionOf(ctx);
  if (!s || !s->pending) return kStoreRefused;
  ReceivedMessage msg = std::move(*s->pending);
  s->pending.reset();  // the caller repeats the whole message after a failure
  uint32_t r = s->db->StoreReceived(msg, env()->NowUnix(), nullptr);
  if (r == kStoreAlreadyDelivered) Report("SGW_store_bd_flush", "the message " + msg.delivery_key + " was delivered before");
  else if (r != 0) Report("SGW_store_bd_flush", s->db->LastError());
  return r;
}

uint32_t SqliteStore::StoreFileExt(const SGW_FILE_EXT* file) {
  if (!file) return kStoreRefused;
  std::string stored;
  // Takes no context: file mode writes straight into the configured store folder.
  uint32_t r = WriteAttachmentFile(StoreFolder(), *file, &stored);
  if (r != 0) Report("SGW_store_file_ext", "attachment not stored, error " + std::to_string(r));
  return r;
}

uint32_t SqliteStore::TicketHash(const char* hash) {
  std::lock_guard<std::mutex> lock(ticket_mu_);
  std::string path = StoreDatabasePath();
  // Reopened whenever the configured database path differs from the path of the open connection.
  if (!ticket_db_ || ticket_db_->path() != path) {
    std::string error;
    ticket_db_ = StoreDatabase::Open(path, &error);
    if (!ticket_db_) {
      Report("SGW_ticket_hash", error);
      return kStoreError;
    }
  }
  uint32_t r = ticket_db_->ConfirmTicket(Text(hash), env()->NowUnix());
  if (r == kStoreError) Report("SGW_ticket_hash", ticket_db_->LastError());
  return r;
}

uint32_t SqliteStore::StoreFileBegin(const char* key) {
  // The key is checked before it becomes part of a mark file name.
  if (!IsDeliveryKey(key)) return kStoreRefused;
  uint32_t r = BeginKeyedFiles(StoreFolder(), key);
  if (r != 0 && r != kStoreAlreadyDelivered) Report("SGW_store_file_begin", "error " + std::to_string(r));
  return r;
}

uint32_t SqliteStore::StoreFileDone(const char* key) {
  if (!IsDeliveryKey(key)) return kStoreRefused;
  uint32_t r = WriteDeliveryMark(StoreFolder(), key);
  if (r != 0 && r != kStoreAlreadyDelivered) Report("SGW_store_file_done", "mark not written, error " + std::to_string(r));
  return r;
}

// Both places are asked, so that a key stays known when the store mode
// changes between two runs.
uint32_t SqliteStore::IsDelivered(SGW_CONTEXT* ctx, const char* key) {
  Session* s = SessionOf(ctx);
  if (!s || !IsDeliveryKey(key)) return kStoreRefused;
  // A file mark answers first, without touching the database.
  if (HasDeliveryMark(StoreFolder(), key)) return 0;
  uint32_t r = s->db->FindDelivered(key);
  if (r == kStoreError) Report("SGW_is_delivered", s->db->LastError());
  return r;
}

uint32_t SqliteStore::NoteClosed(SGW_CONTEXT* ctx, const char* key) {
  Session* s = SessionOf(ctx);
  if (!s || !IsDeliveryKey(key)) return kStoreRefused;
  if (!s->db->NoteClosed(key, env()->NowUnix())) {
    Report("SGW_note_closed", s->db->LastError());
    return kStoreError;
  }
  return 0;
}

uint32_t SqliteStore::IsClosed(SGW_CONTEXT* ctx, const char* key) {
  Session* s = SessionOf(ctx);
  if (!s || !IsDeliveryKey(key)) return kStoreRefused;
  uint32_t r = s->db->FindClosed(key);
  if (r == kStoreError) Report("SGW_is_closed", s->db->LastError());
  return r;
}

}  // namespace stz::store
