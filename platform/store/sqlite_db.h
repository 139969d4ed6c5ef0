// A thin RAII layer over one SQLite connection: every statement prepared,
// every value bound. One Db is used by one thread at a time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace stz::store {

// How long a statement waits for another connection's lock.
constexpr int kBusyTimeoutMs = 10000;

class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql);  // check ok() before use
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  // Makes the statement ready to run again with new values.
  Stmt& Reset();
  // Parameters are numbered from 1. Texts and blobs are copied.
  Stmt& Bind(int i, int64_t v);
  Stmt& BindText(int i, std::string_view v);  // windows-1251 bytes kept as they are
  Stmt& BindBlob(int i, std::string_view v);
  Stmt& BindNull(int i);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  // Step() that expects no row; true on SQLITE_DONE.
  bool Run();
  int64_t Int(int col);
  std::string Bytes(int col);  // text or blob, NUL bytes kept
  bool IsNull(int col);

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

class Db {
 public:
  // Opens (creating) the database file, in WAL mode with a busy timeout.
  // On failure returns nullptr and the reason in *error.
  static std::unique_ptr<Db> Open(const std::string& path, std::string* error);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  sqlite3* handle() { return db_; }
  // Runs fixed SQL without parameters (schema, pragmas, BEGIN/COMMIT).
  bool Exec(const char* sql);
  std::string LastError() const;
  int64_t LastInsertId() const;
  int Changes() const;

 private:
  explicit Db(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// Commits on Commit(), rolls back otherwise. BEGIN IMMEDIATE, so that two
// writers never deadlock on a lock upgrade.
class Transaction {
 public:
  explicit Transaction(Db* db);
  ~Transaction();
  bool ok() const { return open_; }
  bool Commit();

 private:
  Db* db_;
  bool open_ = false;
};

}  // namespace stz::store
