#pragma once

// Reading the database file directly with the SQLite C API, beside or after the server,
// to check what the API cannot show: the file's integrity, the version table and the
// invariants that the schema and the transactions are meant to keep.

#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

namespace ferlavo::robustness {

class Database {
 public:
  // Opens an existing file read-write (WAL readers need to write the -shm file); the
  // server may be running.
  explicit Database(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  bool ok() const { return db_ != nullptr; }
  const std::string& error() const { return error_; }

  // Every row of `sql`, each column as text ("NULL" for NULL). A failing statement gives
  // one row with "ERROR: " and the message.
  std::vector<std::vector<std::string>> Rows(const std::string& sql);

  // The first column of the first row, or "" when there is none.
  std::string One(const std::string& sql);

  // "ok", or what PRAGMA integrity_check reported.
  std::string Integrity();

  // The version table as "version,dirty" lines.
  std::string Versions();

  // Each violated invariant as a line: set positions 0..n-1 without gaps, no training set
  // without exercises, no set number twice for one exercise in one session, no dangling
  // reference. Empty when all hold.
  std::vector<std::string> Violations();

 protected:
  // Runs `sql` that returns no rows; true when it went through.
  bool Exec(const char* sql);
  // Closes the connection now: an open one keeps the -wal file.
  void Close();

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
};

// Another process's connection holding the write lock, as a tool that opened the file would
// hold it: taken with BEGIN EXCLUSIVE when made, given up by Release or at the end.
class ForeignLock : public Database {
 public:
  explicit ForeignLock(const std::string& path);
  ~ForeignLock() { Release(); }
  bool held() const { return held_; }
  std::chrono::steady_clock::time_point taken_at() const { return taken_at_; }
  // Commits and closes the connection; true when the commit went through.
  bool Release();

 private:
  bool held_ = false;
  std::chrono::steady_clock::time_point taken_at_;
};

}  // namespace ferlavo::robustness
