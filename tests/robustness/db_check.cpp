/*
 * Opens the server's SQLite file on a connection of its own and turns query results into text the
 * tests can compare. Integrity, Versions and Violations all go through Rows, which reports an SQL
 * error as a row, so a failed check shows up in their output instead of passing as empty.
 * ForeignLock uses the same connection to hold a write transaction.
 */
#include "tests/robustness/db_check.h"

namespace ferlavo::robustness {

Database::Database(const std::string& path) {
  // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database.
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails; the message is copied before that
    // handle is closed.
    error_ = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return;
  }
  sqlite3_busy_timeout(db_, 5000);
}

Database::~Database() { Close(); }

std::vector<std::vector<std::string>> Database::Rows(const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    rows.push_back({"ERROR: " + std::string(sqlite3_errmsg(db_))});
    return rows;
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const unsigned char* text = sqlite3_column_text(stmt, i);
      row.push_back(sqlite3_column_type(stmt, i) == SQLITE_NULL
                        ? "NULL"
                        : std::string(reinterpret_cast<const char*>(text),
                                      static_cast<size_t>(sqlite3_column_bytes(stmt, i))));
    }
    rows.push_back(std::move(row));
  }
  // Rows read before the failure are kept, and the error becomes the last row.
  if (rc != SQLITE_DONE) rows.push_back({"ERROR: " + std::string(sqlite3_errmsg(db_))});
  sqlite3_finalize(stmt);
  return rows;
}

std::string Database::One(const std::string& sql) {
  auto rows = Rows(sql);
  return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

std::string Database::Integrity() {
  std::string out;
  for (const auto& row : Rows("PRAGMA integrity_check")) {
    if (!out.empty()) out += "\n";
    out += row.empty() ? "" : row[0];
  }
  return out;
}

std::string Database::Versions() {
  std::string out;
  for (const auto& row : Rows("SELECT version, dirty FROM schema_migrations")) {
    // An error row has one column, hence the size check; a good row gives "3,0".
    out += row[0] + "," + (row.size() > 1 ? row[1] : "?") + "\n";
  }
  return out;
}

std::vector<std::string> Database::Violations() {
  struct Check {
    const char* what;
    const char* sql;
  };
  // Positions 0,1,3 fail because the maximum 3 is not 3 - 1; positions 0,0,2 pass that test and
  // are caught by the distinct count.
  static const Check kChecks[] = {
      {"set positions not 0..n-1",
       "SELECT set_id FROM set_exercises GROUP BY set_id "
       "HAVING MIN(position) != 0 OR MAX(position) != COUNT(*) - 1 "
       "OR COUNT(DISTINCT position) != COUNT(*)"},
      {"training set without exercises",
       "SELECT id FROM training_sets WHERE id NOT IN (SELECT set_id FROM set_exercises)"},
      {"set number twice",
       "SELECT session_id || '/' || exercise_id || '/' || set_number FROM session_logs "
       "GROUP BY session_id, exercise_id, set_number HAVING COUNT(*) > 1"},
      {"dangling reference", "PRAGMA foreign_key_check"},
  };
  std::vector<std::string> out;
  for (const Check& c : kChecks) {
    for (const auto& row : Rows(c.sql)) {
      std::string line = std::string(c.what) + ":";
      for (const auto& col : row) line += " " + col;
      out.push_back(line);
    }
  }
  return out;
}

bool Database::Exec(const char* sql) {
  return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Closing a null handle does nothing, so Release followed by the destructors is fine.
void Database::Close() {
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

ForeignLock::ForeignLock(const std::string& path) : Database(path) {
  // Waits up to the 5000 ms busy timeout for other writers; taken_at_ is read after that wait.
  held_ = Exec("BEGIN EXCLUSIVE");
  taken_at_ = std::chrono::steady_clock::now();
}

bool ForeignLock::Release() {
  bool committed = held_ && Exec("COMMIT");
  held_ = false;
  Close();
  return committed;
}

}  // namespace ferlavo::robustness
