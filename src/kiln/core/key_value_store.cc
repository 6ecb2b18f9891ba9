#include "kiln/core/key_value_store.h"

#include <sqlite3.h>

#include <memory>

#include "kiln/core/log.h"

namespace kiln {

namespace {
// Finalizes on every return path; sqlite3_close refuses to close a connection that still has open
// statements.
struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive the call, and the
// explicit length means it needs no terminating zero.
void BindKey(sqlite3_stmt* s, int index, std::string_view key) {
  sqlite3_bind_text(s, index, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}
}  // namespace

KeyValueStore::KeyValueStore(const std::string& path, Log& log) : path_(path), log_(log) {
  persistent_ = Open(path);
  if (!persistent_) {
    // A failed open can still leave a handle in db_, which has to be closed before the second Open
    // overwrites it.
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    log_.Error("KeyValueStore: cannot open " + path + ", values are kept in memory only");
    Open(":memory:");
  }
}

KeyValueStore::~KeyValueStore() {
  if (db_) sqlite3_close(db_);
}

bool KeyValueStore::Open(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK)
    return false;
  sqlite3_busy_timeout(db_, 2000);
  // The synchronous level first, so that switching a new file to the write-ahead log is not
  // itself flushed. In that mode NORMAL syncs only at checkpoints: a commit is in the log
  // (and so survives the process) when the write returns; only a power loss can drop the last
  // ones, and never leaves the file inconsistent.
  // Exclusive locking before the log is entered keeps the log's index in the process's own
  // memory instead of a mapped "-shm" file: a data directory that becomes read-only, full or
  // immutable under a mapped file kills the process with SIGBUS. The store is this process's
  // alone in any case; a second process gets the in-memory fallback.
  const char* setup[] = {
      "PRAGMA locking_mode=EXCLUSIVE",
      "PRAGMA synchronous=NORMAL",
      "PRAGMA journal_mode=WAL",
      "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, "
      "value)",
  };
  for (const char* sql : setup)
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  return true;
}

// sqlite3_errmsg describes the latest call on the connection, so report before making another one.
void KeyValueStore::Report(const char* what) const {
  log_.Error(std::string("KeyValueStore: ") + what + " failed: " + sqlite3_errmsg(db_));
}

void KeyValueStore::Exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Report(sql);
}

sqlite3_stmt* KeyValueStore::Prepare(const char* sql) const {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) {
    Report("prepare");
    return nullptr;
  }
  return s;
}

namespace {
// REPLACE drops the old row for the key, so setting a float over an int also changes its kind.
constexpr const char* kPut = "INSERT OR REPLACE INTO prefs(key, kind, value) VALUES(?, ?, ?)";
constexpr const char* kGet = "SELECT kind, value FROM prefs WHERE key = ?";
}  // namespace

void KeyValueStore::SetInt(std::string_view key, int value) {
  Stmt s(Prepare(kPut));
  if (!s) return;
  BindKey(s.get(), 1, key);
  sqlite3_bind_int(s.get(), 2, static_cast<int>(Kind::Int));
  sqlite3_bind_int(s.get(), 3, value);
  if (sqlite3_step(s.get()) != SQLITE_DONE) Report("SetInt");
}

void KeyValueStore::SetFloat(std::string_view key, float value) {
  Stmt s(Prepare(kPut));
  if (!s) return;
  BindKey(s.get(), 1, key);
  sqlite3_bind_int(s.get(), 2, static_cast<int>(Kind::Float));
  sqlite3_bind_double(s.get(), 3, value);
  if (sqlite3_step(s.get()) != SQLITE_DONE) Report("SetFloat");
}

void KeyValueStore::SetString(std::string_view key, std::string_view value) {
  Stmt s(Prepare(kPut));
  if (!s) return;
  BindKey(s.get(), 1, key);
  sqlite3_bind_int(s.get(), 2, static_cast<int>(Kind::String));
  sqlite3_bind_text(s.get(), 3, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(s.get()) != SQLITE_DONE) Report("SetString");
}

int KeyValueStore::GetInt(std::string_view key, int defaultValue) const {
  Stmt s(Prepare(kGet));
  if (!s) return defaultValue;
  BindKey(s.get(), 1, key);
  if (sqlite3_step(s.get()) != SQLITE_ROW || sqlite3_column_int(s.get(), 0) != int(Kind::Int))
    return defaultValue;
  return sqlite3_column_int(s.get(), 1);
}

float KeyValueStore::GetFloat(std::string_view key, float defaultValue) const {
  Stmt s(Prepare(kGet));
  if (!s) return defaultValue;
  BindKey(s.get(), 1, key);
  if (sqlite3_step(s.get()) != SQLITE_ROW || sqlite3_column_int(s.get(), 0) != int(Kind::Float))
    return defaultValue;
  return static_cast<float>(sqlite3_column_double(s.get(), 1));
}

std::string KeyValueStore::GetString(std::string_view key, std::string_view defaultValue) const {
  Stmt s(Prepare(kGet));
  if (!s) return std::string(defaultValue);
  BindKey(s.get(), 1, key);
  if (sqlite3_step(s.get()) != SQLITE_ROW || sqlite3_column_int(s.get(), 0) != int(Kind::String))
    return std::string(defaultValue);
  // Fetch the text before its byte count, since the fetch may convert the value. SQL NULL gives a
  // null pointer and 0 bytes, hence the empty string.
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
  return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(s.get(), 1)));
}

bool KeyValueStore::HasKey(std::string_view key) const {
  Stmt s(Prepare("SELECT 1 FROM prefs WHERE key = ?"));
  if (!s) return false;
  BindKey(s.get(), 1, key);
  return sqlite3_step(s.get()) == SQLITE_ROW;
}

void KeyValueStore::DeleteKey(std::string_view key) {
  Stmt s(Prepare("DELETE FROM prefs WHERE key = ?"));
  if (!s) return;
  BindKey(s.get(), 1, key);
  // Deleting an absent key also ends in SQLITE_DONE and is not an error.
  if (sqlite3_step(s.get()) != SQLITE_DONE) Report("DeleteKey");
}

void KeyValueStore::DeleteAll() {
  Exec("DELETE FROM prefs");
}

// PASSIVE copies what it can without waiting for readers or writers.
void KeyValueStore::Save() {
  if (persistent_)
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

}  // namespace kiln
