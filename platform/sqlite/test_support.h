#pragma once

// What the tests of the SQLite layer and of the layers above it share: a fresh directory
// per test, and reading the one integer a query gives.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/sqlite/sqlite.h"

namespace ferlavo::sqlite {

// A fresh directory for the test that is running, named after the process and the test so
// that parallel runs never share one; removed with everything in it at the end.
class TestDir {
 public:
  explicit TestDir(const std::string& prefix)
      : path_(std::filesystem::temp_directory_path() /
              (prefix + "_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TestDir() { std::filesystem::remove_all(path_); }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The one integer a pragma or query gives; -1 (and a failure) when it gives none.
inline int64_t OneInt(sqlite3* db, const char* sql) {
  auto stmt = Statement::Prepare(db, sql);
  EXPECT_TRUE(stmt);
  if (!stmt) return -1;
  auto row = stmt->Step();
  EXPECT_TRUE(row && *row);
  int64_t v = -1;
  EXPECT_TRUE(stmt->Scan(v));
  return v;
}

}  // namespace ferlavo::sqlite
