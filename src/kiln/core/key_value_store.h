#pragma once
// The persistent key-value store: ints, floats and strings by key, in an SQLite file (the
// engine uses "prefs.sqlite" in the data directory). Every write is its own committed
// transaction in SQLite's write-ahead log, so a value that was set survives a crash of the
// process right after; the log is flushed to the device at checkpoints, so a power loss may
// drop the last writes but never corrupts the file. A key holds one type; reading it as another
// answers the default. If the file cannot be opened (or another process holds it) the store
// logs an error and keeps values in memory only. The file is locked for this process while
// the store is open, so nothing is shared through a mapped file. Main thread only.

#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace kiln {

class Log;

class KeyValueStore {
 public:
  KeyValueStore(const std::string& path, Log& log);
  ~KeyValueStore();
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  // False when the file could not be opened (values then live in memory only).
  bool persistent() const { return persistent_; }
  const std::string& path() const { return path_; }

  void SetInt(std::string_view key, int value);
  void SetFloat(std::string_view key, float value);
  void SetString(std::string_view key, std::string_view value);
  int GetInt(std::string_view key, int defaultValue = 0) const;
  float GetFloat(std::string_view key, float defaultValue = 0) const;
  std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;
  bool HasKey(std::string_view key) const;
  void DeleteKey(std::string_view key);
  void DeleteAll();
  // Writes already survive the process; this checkpoints the log into the main file, which
  // flushes both to the device.
  void Save();

 private:
  enum class Kind { Int = 0, Float = 1, String = 2 };
  bool Open(const std::string& path);
  void Exec(const char* sql);
  sqlite3_stmt* Prepare(const char* sql) const;
  void Report(const char* what) const;

  std::string path_;
  Log& log_;
  sqlite3* db_ = nullptr;
  bool persistent_ = false;
};

}  // namespace kiln
