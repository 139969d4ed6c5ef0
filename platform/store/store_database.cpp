/*
 * Keeps a gateway's messages in one SQLite file. Outgoing messages go from the outbox, where a
 * worker process marks one as taken, to the sent table, where a returning delivery ticket confirms
 * them by hash; received messages are stored at most once per delivery key. Open is the only way
 * to build a StoreDatabase, and it brings the schema up to date before any other call can run.
 * Writes that span several tables run inside one Transaction, and every failure returns before
 * Commit. Status-returning methods use 0 for success and kStoreNotFound, kStoreNone,
 * kStoreAlreadyDelivered or kStoreError otherwise.
 */
#include "platform/store/store_database.h"

#include <cstdio>

#include "platform/os/env.h"
#include "platform/store/store_api.h"

namespace stz::store {
namespace {

constexpr int kSchemaVersion = 3;
// A message held longer than this is handed out again even when a process
// with the holder's id runs: that id has been reused after a crash.
constexpr int64_t kTakenLeaseSeconds = 6 * 3600;

// Every statement uses IF NOT EXISTS, so the script can run again over any earlier version.
// message holds each outgoing body once; outbox and sent both point at it by message_id, and an
// entry moves from one to the other. taken_by 0 means waiting, which matches TakeOldest's query
// and the outbox_waiting index. seq keeps recipient and attachment order, and sent_hash serves
// ConfirmTicket's lookup.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS message (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  queued_at INTEGER NOT NULL,
  from_type BLOB NOT NULL, from_addr BLOB NOT NULL,
  subject BLOB, body BLOB NOT NULL, flags INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS message_recipient (
  message_id INTEGER NOT NULL REFERENCES message(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL, type BLOB NOT NULL, addr BLOB NOT NULL,
  PRIMARY KEY (message_id, seq));
CREATE TABLE IF NOT EXISTS message_attachment (
  message_id INTEGER NOT NULL REFERENCES message(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL, name BLOB NOT NULL, content BLOB NOT NULL,
  PRIMARY KEY (message_id, seq));
CREATE TABLE IF NOT EXISTS outbox (
  message_id INTEGER PRIMARY KEY REFERENCES message(id) ON DELETE CASCADE,
  taken_by INTEGER NOT NULL DEFAULT 0, taken_at INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS outbox_waiting ON outbox (taken_by, message_id);
CREATE TABLE IF NOT EXISTS outbox_note (
  message_id INTEGER PRIMARY KEY REFERENCES outbox(message_id) ON DELETE CASCADE,
  file TEXT NOT NULL, hash TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sent (
  message_id INTEGER PRIMARY KEY REFERENCES message(id) ON DELETE CASCADE,
  outcome INTEGER NOT NULL, hash TEXT NOT NULL, sent_at INTEGER NOT NULL,
  ticket_at INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS sent_hash ON sent (hash);
CREATE TABLE IF NOT EXISTS received (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  stored_at INTEGER NOT NULL, flags INTEGER NOT NULL,
  from_type BLOB NOT NULL, from_addr BLOB NOT NULL, subject BLOB, body BLOB,
  hash TEXT NOT NULL, send_date INTEGER NOT NULL, receive_date INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS received_recipient (
  received_id INTEGER NOT NULL REFERENCES received(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL, type BLOB NOT NULL, addr BLOB NOT NULL,
  PRIMARY KEY (received_id, seq));
CREATE TABLE IF NOT EXISTS received_attachment (
  received_id INTEGER NOT NULL REFERENCES received(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL, flags INTEGER NOT NULL, name BLOB NOT NULL, content BLOB NOT NULL,
  PRIMARY KEY (received_id, seq));
CREATE TABLE IF NOT EXISTS life_signal (
  direction TEXT PRIMARY KEY, at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS closed_delivery (
  key TEXT PRIMARY KEY, at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS delivered (
  key TEXT PRIMARY KEY,
  received_id INTEGER NOT NULL REFERENCES received(id) ON DELETE CASCADE,
  at INTEGER NOT NULL);
)sql";

// An absent optional becomes SQL NULL, so OptionalBytes can tell a missing subject from an empty
// one when reading.
void BindOptional(Stmt& s, int i, const std::optional<std::string>& v) {
  if (v) s.BindBlob(i, *v);
  else s.BindNull(i);
}

std::optional<std::string> OptionalBytes(Stmt& s, int col) {
  if (s.IsNull(col)) return std::nullopt;
  return s.Bytes(col);
}

// A returned ticket wins over the outcome: outcome 1 with a nonzero ticket_at lists as confirmed,
// not refused.
const char* OutcomeName(int64_t outcome, int64_t ticket_at) {
  if (ticket_at != 0) return "confirmed";
  switch (outcome) {
    case 0: return "sent";
    case 1: return "refused";
    case 2: return "engine failure";
    default: return "unknown";
  }
}

}  // namespace

std::unique_ptr<StoreDatabase> StoreDatabase::Open(const std::string& path, std::string* error) {
  auto db = Db::Open(path, error);
  if (!db) return nullptr;
  std::unique_ptr<StoreDatabase> store(new StoreDatabase(std::move(db), path));
  // On failure the error text is read from the handle before store is destroyed on return.
  if (!store->CreateSchema()) {
    *error = store->LastError();
    return nullptr;
  }
  return store;
}

// Every statement of the schema only adds what is missing, so running it
// over a database of an earlier version brings that up to date and keeps
// its data (version 2 added the table of delivery keys, version 3 the notes
// of queue files about to be named and the deliveries logged and reported).
bool StoreDatabase::CreateSchema() {
  {
    // The braces end this read statement before the transaction starts, and a file already at
    // kSchemaVersion writes nothing at all.
    Stmt version(db_->handle(), "PRAGMA user_version");
    // A failed read falls through to the full script, which only adds what is missing.
    if (version.ok() && version.Step() == SQLITE_ROW && version.Int(0) == kSchemaVersion) return true;
  }
  Transaction tx(db_.get());
  // The script and the new version number are committed together, so a failure in between never
  // records the new version over an old set of tables.
  if (!tx.ok() || !db_->Exec(kSchema)) return false;
  Stmt set(db_->handle(), "PRAGMA user_version = 3");  // cannot take a parameter
  static_assert(kSchemaVersion == 3);
  return set.ok() && set.Run() && tx.Commit();
}

// The message, its recipients and attachments, then its outbox row are written in one transaction,
// so a message becomes takeable only once all its parts are committed. seq is the vector index,
// which the loaders' ORDER BY seq uses to restore order.
bool StoreDatabase::Enqueue(const OutgoingMessage& msg, int64_t* id) {
  Transaction tx(db_.get());
  if (!tx.ok()) return false;
  Stmt m(db_->handle(),
         "INSERT INTO message (queued_at, from_type, from_addr, subject, body, flags) "
         "VALUES (?, ?, ?, ?, ?, ?)");
  if (!m.ok()) return false;
  m.Bind(1, platform::env()->NowUnix()).BindBlob(2, msg.from.type).BindBlob(3, msg.from.addr);
  BindOptional(m, 4, msg.subject);
  m.BindBlob(5, msg.body).Bind(6, msg.flags);
  if (!m.Run()) return false;
  // Read at once, before the recipient and attachment inserts change the last insert id.
  int64_t new_id = db_->LastInsertId();

  Stmt r(db_->handle(), "INSERT INTO message_recipient (message_id, seq, type, addr) VALUES (?, ?, ?, ?)");
  if (!r.ok()) return false;
  for (size_t i = 0; i < msg.recipients.size(); ++i) {
    r.Reset().Bind(1, new_id).Bind(2, static_cast<int64_t>(i))
        .BindBlob(3, msg.recipients[i].type).BindBlob(4, msg.recipients[i].addr);
    if (!r.Run()) return false;
  }
  Stmt a(db_->handle(), "INSERT INTO message_attachment (message_id, seq, name, content) VALUES (?, ?, ?, ?)");
  if (!a.ok()) return false;
  for (size_t i = 0; i < msg.attachments.size(); ++i) {
    a.Reset().Bind(1, new_id).Bind(2, static_cast<int64_t>(i))
        .BindBlob(3, msg.attachments[i].name).BindBlob(4, msg.attachments[i].content);
    if (!a.Run()) return false;
  }
  Stmt q(db_->handle(), "INSERT INTO outbox (message_id) VALUES (?)");
  // The outbox row takes the defaults taken_by 0 and taken_at 0, so it starts out waiting; *id is
  // written only after Commit succeeds.
  if (!q.ok() || !q.Bind(1, new_id).Run() || !tx.Commit()) return false;
  *id = new_id;
  return true;
}

// Used by TakeOldest inside its transaction and by LoadOutgoing. *msg is reset once the message
// row is found, so vectors from an earlier use do not carry over; a false return after that may
// leave it partly filled.
bool StoreDatabase::LoadOutgoingBody(int64_t id, OutgoingMessage* msg) {
  Stmt m(db_->handle(), "SELECT from_type, from_addr, subject, body, flags FROM message WHERE id = ?");
  if (!m.ok() || m.Bind(1, id).Step() != SQLITE_ROW) return false;
  *msg = OutgoingMessage();
  msg->from = {m.Bytes(0), m.Bytes(1)};
  msg->subject = OptionalBytes(m, 2);
  msg->body = m.Bytes(3);
  msg->flags = static_cast<uint32_t>(m.Int(4));
  Stmt r(db_->handle(), "SELECT type, addr FROM message_recipient WHERE message_id = ? ORDER BY seq");
  if (!r.ok()) return false;
  r.Bind(1, id);
  int rc;
  while ((rc = r.Step()) == SQLITE_ROW) msg->recipients.push_back({r.Bytes(0), r.Bytes(1)});
  // A step result other than SQLITE_DONE after the rows means the listing broke off, not that it
  // ended.
  if (rc != SQLITE_DONE) return false;
  Stmt a(db_->handle(), "SELECT name, content FROM message_attachment WHERE message_id = ? ORDER BY seq");
  if (!a.ok()) return false;
  a.Bind(1, id);
  while ((rc = a.Step()) == SQLITE_ROW) msg->attachments.push_back({a.Bytes(0), a.Bytes(1), 0});
  return rc == SQLITE_DONE;
}

// Pick, mark and load run in one transaction; the entry counts as taken only when all three
// succeed and commit, and *id is written only then. The lowest untaken message_id is the oldest
// because ids come from AUTOINCREMENT.
uint32_t StoreDatabase::TakeOldest(int64_t owner, int64_t* id, OutgoingMessage* msg) {
  Transaction tx(db_.get());
  if (!tx.ok()) return kStoreError;
  Stmt pick(db_->handle(), "SELECT message_id FROM outbox WHERE taken_by = 0 ORDER BY message_id LIMIT 1");
  if (!pick.ok()) return kStoreError;
  int rc = pick.Step();
  // An empty queue, or one where every entry is taken, is kStoreNone rather than an error.
  if (rc == SQLITE_DONE) return kStoreNone;
  if (rc != SQLITE_ROW) return kStoreError;
  int64_t picked = pick.Int(0);
  Stmt take(db_->handle(), "UPDATE outbox SET taken_by = ?, taken_at = ? WHERE message_id = ?");
  if (!take.ok() || !take.Bind(1, owner).Bind(2, platform::env()->NowUnix()).Bind(3, picked).Run())
    return kStoreError;
  if (!LoadOutgoingBody(picked, msg) || !tx.Commit()) return kStoreError;
  *id = picked;
  return 0;
}

bool StoreDatabase::Release(int64_t id, int64_t owner) {
  // Matching owner as well means a caller cannot free an entry another process now holds; a
  // mismatch changes no row.
  Stmt s(db_->handle(), "UPDATE outbox SET taken_by = 0, taken_at = 0 WHERE message_id = ? AND taken_by = ?");
  return s.ok() && s.Bind(1, id).Bind(2, owner).Run();
}

// Two passes without a transaction. First, each distinct holder whose process is no longer alive
// has all its entries freed. Then any entry taken before now minus kTakenLeaseSeconds is freed
// whoever holds it: with taken_at 1000 and now 25000 the cutoff is 25000 - 21600 = 3400, so that
// entry is freed. The holder ids are gathered and the SELECT finished before any UPDATE.
bool StoreDatabase::ReleaseAbandoned() {
  std::vector<int64_t> owners;
  {
    Stmt s(db_->handle(), "SELECT DISTINCT taken_by FROM outbox WHERE taken_by <> 0");
    if (!s.ok()) return false;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) owners.push_back(s.Int(0));
    if (rc != SQLITE_DONE) return false;
  }
  for (int64_t owner : owners) {
    if (platform::env()->ProcessAlive(owner)) continue;
    Stmt u(db_->handle(), "UPDATE outbox SET taken_by = 0, taken_at = 0 WHERE taken_by = ?");
    if (!u.ok() || !u.Bind(1, owner).Run()) return false;
  }
  Stmt stale(db_->handle(), "UPDATE outbox SET taken_by = 0, taken_at = 0 WHERE taken_by <> 0 AND taken_at < ?");
  return stale.ok() && stale.Bind(1, platform::env()->NowUnix() - kTakenLeaseSeconds).Run();
}

uint32_t StoreDatabase::NoteOutput(int64_t id, int64_t owner, const std::string& file, const std::string& hash) {
  // INSERT ... SELECT writes a row only while the outbox still holds id for owner, so the
  // ownership check and the write are one statement; OR REPLACE overwrites an earlier note for the
  // same id.
  Stmt s(db_->handle(),
         "INSERT OR REPLACE INTO outbox_note (message_id, file, hash) "
         "SELECT message_id, ?, ? FROM outbox WHERE message_id = ? AND taken_by = ?");
  if (!s.ok() || !s.BindText(1, file).BindText(2, hash).Bind(3, id).Bind(4, owner).Run()) return kStoreError;
  // Zero changed rows means the ownership check found no matching outbox row.
  return db_->Changes() == 0 ? kStoreNotFound : 0;
}

bool StoreDatabase::LoadNote(int64_t id, std::string* file, std::string* hash) {
  Stmt s(db_->handle(), "SELECT file, hash FROM outbox_note WHERE message_id = ?");
  if (!s.ok() || s.Bind(1, id).Step() != SQLITE_ROW) return false;
  *file = s.Bytes(0);
  *hash = s.Bytes(1);
  return true;
}

// Delete and insert share one transaction, so the entry leaves the outbox and enters sent together
// or not at all.
uint32_t StoreDatabase::MarkSent(int64_t id, uint32_t outcome, const std::string& hash, int64_t now) {
  Transaction tx(db_.get());
  if (!tx.ok()) return kStoreError;
  Stmt del(db_->handle(), "DELETE FROM outbox WHERE message_id = ?");
  if (!del.ok() || !del.Bind(1, id).Run()) return kStoreError;
  // A second MarkSent for the same id deletes nothing and returns here, before the insert, so sent
  // never gets the entry twice.
  if (db_->Changes() == 0) return kStoreNotFound;
  Stmt ins(db_->handle(), "INSERT INTO sent (message_id, outcome, hash, sent_at) VALUES (?, ?, ?, ?)");
  if (!ins.ok() || !ins.Bind(1, id).Bind(2, outcome).BindText(3, hash).Bind(4, now).Run()) return kStoreError;
  return tx.Commit() ? 0 : kStoreError;
}

uint32_t StoreDatabase::ConfirmTicket(const std::string& hash, int64_t now) {
  if (hash.empty()) return kStoreNotFound;
  // hash is indexed but not unique, so every sent row carrying it is stamped; any nonzero count is
  // success.
  Stmt s(db_->handle(), "UPDATE sent SET ticket_at = ? WHERE hash = ?");
  if (!s.ok() || !s.Bind(1, now).BindText(2, hash).Run()) return kStoreError;
  return db_->Changes() > 0 ? 0 : kStoreNotFound;
}

bool StoreDatabase::NoteClosed(const std::string& key, int64_t now) {
  // OR IGNORE keeps the first time recorded for a key, so repeated calls succeed and leave at
  // unchanged.
  Stmt s(db_->handle(), "INSERT OR IGNORE INTO closed_delivery (key, at) VALUES (?, ?)");
  return s.ok() && s.BindText(1, key).Bind(2, now).Run();
}

uint32_t StoreDatabase::FindClosed(const std::string& key) {
  return FindKey("SELECT 1 FROM closed_delivery WHERE key = ?", key);
}

uint32_t StoreDatabase::FindDelivered(const std::string& key) {
  return FindKey("SELECT 1 FROM delivered WHERE key = ?", key);
}

// query comes only from FindClosed or FindDelivered, whose tables use key as the primary key, so
// at most one row can match.
uint32_t StoreDatabase::FindKey(const char* query, const std::string& key) {
  Stmt s(db_->handle(), query);
  if (!s.ok()) return kStoreError;
  const int rc = s.BindText(1, key).Step();
  if (rc == SQLITE_ROW) return 0;
  return rc == SQLITE_DONE ? kStoreNotFound : kStoreError;
}

// The key lookup and the insert run in one transaction, and InsertReceived writes the delivered
// row inside it, so a message and its key are committed together. A found key returns
// kStoreAlreadyDelivered before Commit, so nothing is stored; a failed lookup returns kStoreError.
// An empty key skips the check.
uint32_t StoreDatabase::StoreReceived(const ReceivedMessage& msg, int64_t now, int64_t* id) {
  uint32_t stored = kStoreError;
  Transaction tx(db_.get());
  if (!tx.ok()) return stored;
  if (!msg.delivery_key.empty()) {
    uint32_t found = FindDelivered(msg.delivery_key);
    if (found != kStoreNotFound) return found == 0 ? kStoreAlreadyDelivered : kStoreError;
  }
  int64_t new_id = 0;
  if (!InsertReceived(msg, now, &new_id) || !tx.Commit()) return stored;
  // id may be null here, when the caller does not need the new row id.
  if (id) *id = new_id;
  return 0;
}

// Writes no transaction of its own: a false return leaves the earlier rows uncommitted in the
// caller's transaction.
bool StoreDatabase::InsertReceived(const ReceivedMessage& msg, int64_t now, int64_t* id) {
  Stmt m(db_->handle(),
         "INSERT INTO received (stored_at, flags, from_type, from_addr, subject, body, hash, "
         "send_date, receive_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!m.ok()) return false;
  m.Bind(1, now).Bind(2, msg.flags).BindBlob(3, msg.from.type).BindBlob(4, msg.from.addr);
  BindOptional(m, 5, msg.subject);
  BindOptional(m, 6, msg.body);
  // Times are 64-bit FILETIMEs; SQLite integers are signed, the bits are kept.
  m.BindText(7, msg.hash).Bind(8, static_cast<int64_t>(msg.send_date))
      .Bind(9, static_cast<int64_t>(msg.receive_date));
  if (!m.Run()) return false;
  int64_t new_id = db_->LastInsertId();
  Stmt r(db_->handle(), "INSERT INTO received_recipient (received_id, seq, type, addr) VALUES (?, ?, ?, ?)");
  if (!r.ok()) return false;
  for (size_t i = 0; i < msg.recipients.size(); ++i) {
    r.Reset().Bind(1, new_id).Bind(2, static_cast<int64_t>(i))
        .BindBlob(3, msg.recipients[i].type).BindBlob(4, msg.recipients[i].addr);
    if (!r.Run()) return false;
  }
  Stmt a(db_->handle(),
         "INSERT INTO received_attachment (received_id, seq, flags, name, content) VALUES (?, ?, ?, ?, ?)");
  if (!a.ok()) return false;
  for (size_t i = 0; i < msg.attachments.size(); ++i) {
    const StoreAttachment& att = msg.attachments[i];
    a.Reset().Bind(1, new_id).Bind(2, static_cast<int64_t>(i)).Bind(3, att.flags)
        .BindBlob(4, att.name).BindBlob(5, att.content);
    if (!a.Run()) return false;
  }
  if (!msg.delivery_key.empty()) {
    // key is the primary key of delivered, so a key already stored makes this insert fail, and
    // with it the whole message.
    Stmt k(db_->handle(), "INSERT INTO delivered (key, received_id, at) VALUES (?, ?, ?)");
    if (!k.ok() || !k.BindText(1, msg.delivery_key).Bind(2, new_id).Bind(3, now).Run()) return false;
  }
  *id = new_id;
  return true;
}

bool StoreDatabase::LifeSignal(const char* direction, int64_t now) {
  // An upsert: one row per direction, whose time each call replaces.
  Stmt s(db_->handle(),
         "INSERT INTO life_signal (direction, at) VALUES (?, ?) "
         "ON CONFLICT (direction) DO UPDATE SET at = excluded.at");
  return s.ok() && s.BindText(1, direction).Bind(2, now).Run();
}

int64_t StoreDatabase::LastLifeSignal(const char* direction) {
  Stmt s(db_->handle(), "SELECT at FROM life_signal WHERE direction = ?");
  // Returns 0 both when no signal is stored and when the read fails.
  if (!s.ok() || s.BindText(1, direction).Step() != SQLITE_ROW) return 0;
  return s.Int(0);
}

// table picks the query and how column 4 becomes the state text. Each query returns the same six
// columns, with 0 standing in where a table has no ticket time. *out is cleared only once the
// statement is prepared; a failed step leaves the rows read so far.
bool StoreDatabase::List(StoreTable table, std::vector<EntrySummary>* out) {
  const char* sql = nullptr;
  switch (table) {
    case StoreTable::kOutbox:
      sql = "SELECT m.id, m.queued_at, m.from_addr, m.subject, o.taken_by, 0 "
            "FROM outbox o JOIN message m ON m.id = o.message_id ORDER BY m.id";
      break;
    case StoreTable::kSent:
      sql = "SELECT m.id, s.sent_at, m.from_addr, m.subject, s.outcome, s.ticket_at "
            "FROM sent s JOIN message m ON m.id = s.message_id ORDER BY m.id";
      break;
    case StoreTable::kReceived:
      sql = "SELECT id, stored_at, from_addr, subject, flags, 0 FROM received ORDER BY id";
      break;
  }
  Stmt s(db_->handle(), sql);
  if (!s.ok()) return false;
  out->clear();
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    EntrySummary e;
    e.id = s.Int(0);
    e.time = s.Int(1);
    e.from = s.Bytes(2);
    e.subject = s.Bytes(3);
    switch (table) {
      case StoreTable::kOutbox: e.state = s.Int(4) ? "taken" : "waiting"; break;
      case StoreTable::kSent: e.state = OutcomeName(s.Int(4), s.Int(5)); break;
      case StoreTable::kReceived: {
        char flags[16];
        // Received flags are shown in hex, so flags 10 give the text 0xA.
        std::snprintf(flags, sizeof flags, "0x%X", static_cast<unsigned>(s.Int(4)));
        e.state = flags;
        break;
      }
    }
    out->push_back(std::move(e));
  }
  return rc == SQLITE_DONE;
}

// The body comes from message, which holds outbox and sent entries alike. If the sent query fails
// or finds no row, state keeps its defaults with sent false, meaning the entry is still in the
// outbox.
bool StoreDatabase::LoadOutgoing(int64_t id, OutgoingMessage* msg, SentState* state) {
  if (!LoadOutgoingBody(id, msg)) return false;
  *state = SentState();
  Stmt s(db_->handle(), "SELECT outcome, hash, sent_at, ticket_at FROM sent WHERE message_id = ?");
  if (s.ok() && s.Bind(1, id).Step() == SQLITE_ROW) {
    state->sent = true;
    state->outcome = static_cast<uint32_t>(s.Int(0));
    state->hash = s.Bytes(1);
    state->sent_at = s.Int(2);
    state->ticket_at = s.Int(3);
  }
  return true;
}

// Reverses InsertReceived: a NULL subject or body comes back as nullopt, and recipients and
// attachments come back in seq order.
bool StoreDatabase::LoadReceived(int64_t id, ReceivedMessage* msg) {
  Stmt m(db_->handle(),
         "SELECT flags, from_type, from_addr, subject, body, hash, send_date, receive_date "
         "FROM received WHERE id = ?");
  if (!m.ok() || m.Bind(1, id).Step() != SQLITE_ROW) return false;
  *msg = ReceivedMessage();
  msg->flags = static_cast<uint32_t>(m.Int(0));
  msg->from = {m.Bytes(1), m.Bytes(2)};
  msg->subject = OptionalBytes(m, 3);
  msg->body = OptionalBytes(m, 4);
  msg->hash = m.Bytes(5);
  // Casting back to unsigned restores the bit pattern that was stored as a signed integer.
  msg->send_date = static_cast<uint64_t>(m.Int(6));
  msg->receive_date = static_cast<uint64_t>(m.Int(7));
  Stmt r(db_->handle(), "SELECT type, addr FROM received_recipient WHERE received_id = ? ORDER BY seq");
  if (!r.ok()) return false;
  r.Bind(1, id);
  int rc;
  while ((rc = r.Step()) == SQLITE_ROW) msg->recipients.push_back({r.Bytes(0), r.Bytes(1)});
  if (rc != SQLITE_DONE) return false;
  Stmt a(db_->handle(),
         "SELECT name, content, flags FROM received_attachment WHERE received_id = ? ORDER BY seq");
  if (!a.ok()) return false;
  a.Bind(1, id);
  while ((rc = a.Step()) == SQLITE_ROW)
    msg->attachments.push_back({a.Bytes(0), a.Bytes(1), static_cast<uint32_t>(a.Int(2))});
  return rc == SQLITE_DONE;
}

}  // namespace stz::store
