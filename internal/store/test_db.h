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
