// One gateway store database: the outbox, the sent messages with their
// tickets, the received messages and the life signals. Several processes
// may open the same file at once; each operation is one transaction.
// One StoreDatabase is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/store/sqlite_db.h"
#include "platform/store/store_model.h"

namespace stz::store {

class StoreDatabase {
 public:
  // Opens or creates the database and its tables. nullptr on failure, the
  // reason in *error.
  static std::unique_ptr<StoreDatabase> Open(const std::string& path, std::string* error);

  const std::string& path() const { return path_; }
  std::string LastError() const { return db_->LastError(); }

  // Queues a message for sending; *id receives its entry id.
  bool Enqueue(const OutgoingMessage& msg, int64_t* id);
  // Takes the oldest waiting message for process `owner`. 1 none, 0 taken,
  // kStoreError on failure.
  uint32_t TakeOldest(int64_t owner, int64_t* id, OutgoingMessage* msg);
  // Puts a taken message back into the queue.
  bool Release(int64_t id, int64_t owner);
  // Returns to the queue the messages taken by processes that have ended,
  // and those taken more than six hours ago.
  bool ReleaseAbandoned();
  // Keeps with a message taken by owner the name of its queue file and its
  // hash (replacing an earlier note): 0, kStoreNotFound when owner does not
  // hold it, kStoreError.
  uint32_t NoteOutput(int64_t id, int64_t owner, const std::string& file, const std::string& hash);
  // The note of a message in the outbox; false when none.
  bool LoadNote(int64_t id, std::string* file, std::string* hash);
  // Moves a message from the outbox to the sent messages: 0, kStoreNotFound
  // when it is not (or no longer) in the outbox, kStoreError.
  uint32_t MarkSent(int64_t id, uint32_t outcome, const std::string& hash, int64_t now);
  // Marks the sent message with this hash confirmed; kStoreNotFound when none has it.
  uint32_t ConfirmTicket(const std::string& hash, int64_t now);
  // Stores one received message, and its delivery key, in one transaction:
  // 0, kStoreAlreadyDelivered (nothing stored) or kStoreError.
  uint32_t StoreReceived(const ReceivedMessage& msg, int64_t now, int64_t* id);
  // 0 when a message with this delivery key was stored, kStoreNotFound, kStoreError.
  uint32_t FindDelivered(const std::string& key);
  // Remembers that the delivery with this key was logged and reported.
  bool NoteClosed(const std::string& key, int64_t now);
  // 0 when NoteClosed was called for key, kStoreNotFound, kStoreError.
  uint32_t FindClosed(const std::string& key);
  bool LifeSignal(const char* direction, int64_t now);
  // Last life signal of "output" / "input"; 0 when none.
  int64_t LastLifeSignal(const char* direction);

  bool List(StoreTable table, std::vector<EntrySummary>* out);
  // An outbox or sent message; false when no such id.
  bool LoadOutgoing(int64_t id, OutgoingMessage* msg, SentState* state);
  bool LoadReceived(int64_t id, ReceivedMessage* msg);

 private:
  StoreDatabase(std::unique_ptr<Db> db, std::string path) : db_(std::move(db)), path_(std::move(path)) {}
  bool CreateSchema();
  // 0 when query (one key parameter) gives a row, kStoreNotFound, kStoreError.
  uint32_t FindKey(const char* query, const std::string& key);
  bool LoadOutgoingBody(int64_t id, OutgoingMessage* msg);
  // The rows of one received message, inside the caller's transaction.
  bool InsertReceived(const ReceivedMessage& msg, int64_t now, int64_t* id);

  std::unique_ptr<Db> db_;
  std::string path_;
};

}  // namespace stz::store
