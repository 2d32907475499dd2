// The copy of a live database into a file, in pieces, and the interruption of long work.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/sqlite/sqlite.h"

namespace ferlavo::sqlite {
namespace {

namespace fs = std::filesystem;

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ferlavo-backup-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto db = OpenConnection((dir_ / "live.db").string());
    ASSERT_TRUE(db) << db.error().Text();
    live_ = std::move(*db);
    // Two tables that every write changes together, and enough pages for many pieces.
    ASSERT_TRUE(ExecScript(live_.get(),
                           "CREATE TABLE a (id INTEGER PRIMARY KEY, pad TEXT);"
                           "CREATE TABLE b (id INTEGER PRIMARY KEY);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 20000) INSERT INTO a (pad) SELECT randomblob(600) FROM n;"
                           "INSERT INTO b SELECT id FROM a;"));
  }
  void TearDown() override {
    live_.reset();
    fs::remove_all(dir_);
  }

  std::string Copy() const { return (dir_ / "copy.db").string(); }

  // One value of `sql` on the copy, opened plainly (the set-up of OpenConnection would turn it
  // to WAL).
  std::string OnCopy(const char* sql) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(Copy().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    ConnPtr db(raw);
    if (rc != SQLITE_OK) return "open failed";
    auto stmt = Statement::Prepare(db.get(), sql);
    if (!stmt) return stmt.error().Text();
    auto row = stmt->Step();
    std::string v;
    if (!row || !*row || !stmt->Scan(v)) return "?";
    return v;
  }

  fs::path dir_;
  ConnPtr live_;
};

TEST_F(BackupTest, OneSnapshotInPiecesWhileAnotherConnectionCommits) {
  std::atomic<bool> stop{false};
  std::atomic<int> commits{0};
  std::thread writer([&] {
    auto db = OpenConnection((dir_ / "live.db").string());
    ASSERT_TRUE(db);
    while (!stop.load()) {
      if (ExecScript(db->get(),
                     "BEGIN IMMEDIATE; INSERT INTO a (pad) VALUES (randomblob(600));"
                     "INSERT INTO b VALUES (last_insert_rowid()); COMMIT;")) {
        ++commits;
      }
    }
  });
  while (commits.load() < 20) std::this_thread::yield();
  Status s = BackupToFile(live_.get(), Copy());
  const int during = commits.load();
  stop.store(true);
  writer.join();
  ASSERT_TRUE(s) << s.error().Text();
  ASSERT_GT(during, 20);
  EXPECT_EQ(OnCopy("PRAGMA integrity_check"), "ok");
  // A piece from after a commit would show as a count of one table without the other.
  EXPECT_EQ(OnCopy("SELECT (SELECT count(*) FROM a) = (SELECT count(*) FROM b)"), "1");
  EXPECT_GE(std::stoi(OnCopy("SELECT count(*) FROM a")), 20000);
  // It stands alone: no write-ahead log needed beside it.
  EXPECT_EQ(OnCopy("PRAGMA journal_mode"), "delete");
  // The source's read ended: a checkpoint of the whole log goes through.
  EXPECT_TRUE(ExecScript(live_.get(), "PRAGMA wal_checkpoint(TRUNCATE)"));
}

TEST_F(BackupTest, AnInterruptedCopyStopsBetweenPieces) {
  Interrupter stop;
  stop.Interrupt();
  Status s = BackupToFile(live_.get(), Copy(), &stop);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), "interrupted");
  // The source is usable again at once, outside any transaction.
  EXPECT_TRUE(ExecScript(live_.get(), "BEGIN IMMEDIATE; DELETE FROM b WHERE id = 1; COMMIT"));
}

TEST_F(BackupTest, InterruptEndsTheStatementUnderWayOnAWatchedConnection) {
  Interrupter stop;
  Interrupter::Guard watch = stop.Watch(live_.get());
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.Interrupt();
  });
  // Runs for far longer than the test would wait.
  auto stmt = Statement::Prepare(live_.get(),
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                                 "SELECT count(*) FROM n");
  ASSERT_TRUE(stmt);
  auto row = stmt->Step();
  later.join();
  ASSERT_FALSE(row);
  EXPECT_EQ(row.error().Text(), "interrupted");
  EXPECT_TRUE(stop.Interrupted());
}

}  // namespace
}  // namespace ferlavo::sqlite
