#include "platform/store/sqlite_db.h"

#include "platform/os/env.h"

namespace stz::store {
namespace {
// SQLite makes a new database 0644 and its -wal and -shm files with the
// database's own mode: a database made owner-only first keeps all three so.
void CreateOwnerOnly(const std::string& path) {
  if (path.empty() || path == ":memory:") return;
  platform::FileOptions opt;
  opt.open = platform::FileOpen::kCreateNew;
  opt.mode = 0600;
  std::unique_ptr<platform::File> file;
  if (platform::env()->OpenFile(path, opt, &file) == 0) file->Close();  // else it exists, or SQLite says why not
}
}  // namespace

Stmt::Stmt(sqlite3* db, const char* sql) {
  if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Stmt::~Stmt() { sqlite3_finalize(stmt_); }

Stmt& Stmt::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  return *this;
}

Stmt& Stmt::Bind(int i, int64_t v) {
  sqlite3_bind_int64(stmt_, i, v);
  return *this;
}

Stmt& Stmt::BindText(int i, std::string_view v) {
  sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Stmt& Stmt::BindBlob(int i, std::string_view v) {
  // A zero-length blob must still be a blob, not NULL.
  sqlite3_bind_blob64(stmt_, i, v.empty() ? "" : v.data(), v.size(), SQLITE_TRANSIENT);
  return *this;
}

Stmt& Stmt::BindNull(int i) {
  sqlite3_bind_null(stmt_, i);
  return *this;
}

int Stmt::Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE; }

bool Stmt::Run() { return Step() == SQLITE_DONE; }

int64_t Stmt::Int(int col) { return sqlite3_column_int64(stmt_, col); }

std::string Stmt::Bytes(int col) {
  const void* p = sqlite3_column_blob(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

bool Stmt::IsNull(int col) { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

std::unique_ptr<Db> Db::Open(const std::string& path, std::string* error) {
  CreateOwnerOnly(path);
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<Db> db(new Db(raw));
  if (rc != SQLITE_OK) {
    *error = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    return nullptr;
  }
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  // FULL: a committed message survives a power loss, not only a crash.
  if (!db->Exec("PRAGMA journal_mode=WAL") || !db->Exec("PRAGMA synchronous=FULL") ||
      !db->Exec("PRAGMA foreign_keys=ON")) {
    *error = db->LastError();
    return nullptr;
  }
  return db;
}

Db::~Db() { sqlite3_close_v2(db_); }

bool Db::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::string Db::LastError() const { return sqlite3_errmsg(db_); }

int64_t Db::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }

int Db::Changes() const { return sqlite3_changes(db_); }

Transaction::Transaction(Db* db) : db_(db) { open_ = db_->Exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (open_) db_->Exec("ROLLBACK");
}

bool Transaction::Commit() {
  if (!open_) return false;
  if (!db_->Exec("COMMIT")) return false;  // destructor rolls back
  open_ = false;
  return true;
}

}  // namespace stz::store
