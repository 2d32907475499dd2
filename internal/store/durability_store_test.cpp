// The database file standing alone: the background checkpoint, the last close, the backup
// copy, and refusing at start what would fail every write later.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "internal/store/checkpointer.h"
#include "internal/store/store.h"
#include "internal/store/test_db.h"

namespace ferlavo::store {
namespace {

namespace fs = std::filesystem;

// The number of rows of `table` in the file at `path` read alone: copied without its -wal
// into a directory of its own first. -1 when the copy has no such table.
int64_t RowsInFileAlone(const std::string& path, const std::string& table = "exercises") {
  const fs::path copy_dir = fs::path(path).parent_path() / "alone";
  fs::remove_all(copy_dir);
  fs::create_directories(copy_dir);
  fs::copy_file(path, copy_dir / "ferlavo.db");
  sqlite3* raw = nullptr;
  sqlite3_open((copy_dir / "ferlavo.db").c_str(), &raw);
  sqlite::ConnPtr db(raw);
  auto stmt = sqlite::Statement::Prepare(raw, "SELECT COUNT(*) FROM " + table);
  if (!stmt || !stmt->Step()) return -1;
  int64_t n = -1;
  return stmt->Scan(n) ? n : -1;
}

model::CreateExerciseRequest Exercise(const char* name) {
  model::CreateExerciseRequest req;
  req.Name = name;
  req.MuscleGroup = "brust";
  EXPECT_TRUE(req.Validate());
  return req;
}

TEST(DurabilityStoreTest, QuietWritesReachTheFileAlone) {
  TestDB db;
  // Up to here the log holds the migrations; after a quiet moment they are in the file.
  for (const char* name : {"Bankdrücken", "Dips", "Fliegende"}) {
    ASSERT_TRUE(db.store().CreateExercise(Exercise(name)));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int64_t n = -1;
  while ((n = RowsInFileAlone(db.path())) != 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(n, 3);
  EXPECT_TRUE(fs::exists(db.path() + "-wal"));  // still open: the log stays beside it
}

TEST(DurabilityStoreTest, ALongLogIsMovedWithoutWaitingForQuiet) {
  TestDB db;  // for its directory
  const std::string path = (fs::path(db.path()).parent_path() / "long.db").string();
  Checkpointer checkpointer(std::chrono::hours(1));  // never quiet long enough in this test
  sqlite::Pool pool(path);
  pool.SetCommitHook([&](int frames) { checkpointer.Committed(frames); });
  auto conn = pool.Acquire();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(sqlite::ExecScript(conn->get(), "CREATE TABLE t (b BLOB)"));
  ASSERT_TRUE(checkpointer.Start(path));
  // About a page a commit: the log passes its limit after as many commits, while writes go on
  // far too fast for a quiet moment.
  for (int i = 0; i < Checkpointer::kBusyFrames + 50; ++i) {
    ASSERT_TRUE(sqlite::ExecScript(conn->get(), "INSERT INTO t VALUES (zeroblob(3000))"));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int64_t n = -1;
  while ((n = RowsInFileAlone(path, "t")) <= 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GT(n, 0);
  checkpointer.Stop();
}

TEST(DurabilityStoreTest, CloseLeavesOneCompleteFile) {
  TestDB db;
  ASSERT_TRUE(db.store().CreateExercise(Exercise("Kniebeuge")));
  ASSERT_TRUE(db.store().Close());
  EXPECT_FALSE(fs::exists(db.path() + "-wal"));
  EXPECT_FALSE(fs::exists(db.path() + "-shm"));
  EXPECT_EQ(RowsInFileAlone(db.path()), 1);
  EXPECT_FALSE(db.store().ListExercises("", ""));  // closed for good
}

TEST(DurabilityStoreTest, BackupIsAStandaloneCopy) {
  TestDB db;
  ASSERT_TRUE(db.store().CreateExercise(Exercise("Kreuzheben")));
  // A temporary directory of this test's own, to see that nothing goes there (it may live in
  // memory) and nothing is left beside the database.
  const fs::path tmp = fs::path(db.path()).parent_path() / "tmp";
  fs::create_directories(tmp);
  const char* old_tmpdir = std::getenv("TMPDIR");
  const std::string saved = old_tmpdir ? old_tmpdir : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  auto backup = db.store().Backup();
  if (old_tmpdir) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  ASSERT_TRUE(backup) << backup.error().Text();
  EXPECT_TRUE(fs::is_empty(tmp));
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(fs::path(db.path()).parent_path())) {
    entries += e.path().filename().string().find("-backup-") != std::string::npos;
  }
  EXPECT_EQ(entries, 0u);
  ASSERT_TRUE(db.store().CreateExercise(Exercise("Nach der Sicherung")));

  std::string bytes(backup->size(), '\0');
  const int fd = backup->Release();
  ASSERT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  const fs::path file = fs::path(db.path()).parent_path() / "backup" / "ferlavo.db";
  fs::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
  }
  auto copy = Store::New(file.string());
  ASSERT_TRUE(copy) << copy.error().Text();
  auto list = (*copy)->ListExercises("", "");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].Name, "Kreuzheben");
  auto versions = (*copy)->db().Acquire();
  ASSERT_TRUE(versions);
  auto stmt = sqlite::Statement::Prepare(versions->get(), "SELECT version FROM schema_migrations");
  ASSERT_TRUE(stmt && *stmt->Step());
}

TEST(DurabilityStoreTest, ReadOnlyFileIsRefusedAtStart) {
  TestDB db;
  ASSERT_TRUE(db.store().Close());
  // Opened read-only the way a read-only file or mount would leave it.
  auto s = Store::New("file:" + db.path() + "?mode=ro");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), "Datenbank-Verbindung prüfen: attempt to write a readonly database");
}

}  // namespace
}  // namespace ferlavo::store
