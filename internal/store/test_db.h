#pragma once

// A Store on a fresh temporary database with the real migrations, for tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "internal/migrate/migrate.h"
#include "internal/store/store.h"
#include "platform/embed/fs.h"

namespace ferlavo::store {

// The rows the workout tests of the store and of the API start from: exercises 1 and 2
// live, 3 soft-deleted; set 1 live, set 2 soft-deleted; session 1 open, session 2 ended;
// no logs. Written with SQL, so that the tests do not stand on the store's own writes.
inline constexpr const char* kWorkoutFixture = R"sql(
  INSERT INTO exercises (id, name, muscle_group) VALUES
    (1, 'Bankdrücken', 'brust'), (2, 'Kniebeuge', 'beine'), (3, 'Alt & neu', 'sonstiges');
  UPDATE exercises SET deleted_at = CURRENT_TIMESTAMP WHERE id = 3;
  INSERT INTO training_sets (id, name) VALUES (1, 'Push'), (2, 'Gelöscht');
  UPDATE training_sets SET deleted_at = CURRENT_TIMESTAMP WHERE id = 2;
  INSERT INTO sessions (id, set_id, started_at) VALUES (1, 1, '2025-03-01 10:00:00');
  INSERT INTO sessions (id, set_id, started_at, ended_at, note)
    VALUES (2, 1, '2025-03-02 10:00:00', '2025-03-02 11:00:00', 'fertig');
)sql";

class TestDB {
 public:
  TestDB() {
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("ferlavo_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto s = Store::New((dir_ / "ferlavo.db").string());
    EXPECT_TRUE(s) << s.error().Text();
    store_ = std::move(*s);
    Status m = migrate::Run(store_->db(), embed::MigrationsFS());
    EXPECT_TRUE(m) << m.error().Text();
  }
  ~TestDB() {
    store_.reset();
    std::filesystem::remove_all(dir_);
  }

  Store& store() { return *store_; }
  std::string path() const { return (dir_ / "ferlavo.db").string(); }

  // Runs SQL directly, for fixtures (for instance setting started_at by hand).
  void Exec(const std::string& sql) {
    auto c = store_->db().Acquire();
    ASSERT_TRUE(c);
    Status s = sqlite::ExecScript(c->get(), sql);
    ASSERT_TRUE(s) << s.error().Text();
  }

  // The first column of the first row as text ("" when there is no row or it is NULL).
  std::string QueryText(const std::string& sql) {
    auto c = store_->db().Acquire();
    auto stmt = sqlite::Statement::Prepare(c->get(), sql);
    if (!stmt) return "error: " + stmt.error().Text();
    auto row = stmt->Step();
    if (!row || !*row) return "";
    if (sqlite3_column_type(stmt->get(), 0) == SQLITE_NULL) return "";
    return reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0));
  }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<Store> store_;
};

}  // namespace ferlavo::store
