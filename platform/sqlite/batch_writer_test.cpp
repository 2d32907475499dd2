#include "platform/sqlite/batch_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ferlavo::sqlite {
namespace {

class BatchWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("batch_writer_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A leftover directory of the same process id and test name would bring its old table, and
    // CREATE TABLE would fail.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    pool_ = std::make_unique<Pool>((dir_ / "t.db").string());
    // Acquire installs the hook only on connections it opens itself, so it has to be set before
    // the first one.
    pool_->SetCommitHook([this](int) { commits_.fetch_add(1); });
    auto conn = pool_->Acquire();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(
        ExecScript(conn->get(), "CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER UNIQUE)"));
    // Creating the table was a commit too; from here only the test's own count.
    commits_ = 0;
  }
  void TearDown() override {
    // The writer goes first: it works on `*pool_`, and a borrowed connection returns through a
    // plain pointer to its pool.
    writer_.reset();
    pool_.reset();
    std::filesystem::remove_all(dir_);
  }

  // An operation that inserts `v` and reports the key it got.
  static std::function<Status(Handle)> Insert(int64_t v, int64_t* key = nullptr) {
    return [v, key](Handle conn) -> Status {
      auto stmt = Statement::Prepare(conn, "INSERT INTO t (v) VALUES (?)", v);
      if (!stmt) return stmt.error();
      if (Status s = stmt->Exec(); !s) return Error::Wrap("einfügen", s.error());
      // The row id belongs to the connection, so it is read inside the operation, before another
      // insert there replaces it.
      if (key != nullptr) *key = stmt->LastInsertRowId();
      return Ok();
    };
  }

  // The stored values, seen from a connection of the pool other than the writer's.
  std::vector<int64_t> Values() {
    // A separate connection sees committed rows only, so a value found here proves its commit.
    auto conn = pool_->Acquire();
    EXPECT_TRUE(conn);
    auto stmt = Statement::Prepare(conn->get(), "SELECT v FROM t ORDER BY v");
    EXPECT_TRUE(stmt);
    std::vector<int64_t> out;
    while (true) {
      auto row = stmt->Step();
      EXPECT_TRUE(row);
      // A failed step must also leave the loop, since EXPECT_TRUE does not.
      if (!row || !*row) break;
      int64_t v = 0;
      EXPECT_TRUE(stmt->Scan(v));
      out.push_back(v);
    }
    return out;
  }

  // Runs `first` and, while it holds the writer, queues `rest`; so that `rest` share the
  // next transaction. Returns the outcomes in the order given.
  std::vector<Status> RunQueuedBehind(std::function<Status(Handle)> first,
                                      std::vector<std::function<Status(Handle)>> rest) {
    std::atomic<bool> started{false}, release{false};
    auto head = std::async(std::launch::async, [&] {
      return writer_->Run("verbinden", "schreiben", [&](Handle conn) -> Status {
        started = true;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return first(conn);
      });
    });
    while (!started.load()) std::this_thread::yield();
    std::vector<std::future<Status>> queued;
    for (size_t i = 0; i < rest.size(); ++i) {
      // `started` has shown that the first operation is running, so Queued() counts `rest` alone:
      // for three entries the loop waits for 1, 2, then 3.
      queued.push_back(std::async(
          std::launch::async, [&, i] { return writer_->Run("verbinden", "schreiben", rest[i]); }));
      // One at a time, so that they queue in the order given.
      while (writer_->Queued() != i + 1) std::this_thread::yield();
    }
    // Released any earlier, the writer could take part of `rest` and spread it over several
    // transactions.
    release = true;
    std::vector<Status> out;
    out.push_back(head.get());
    for (auto& f : queued) out.push_back(f.get());
    return out;
  }

  // Runs Insert(1) with Insert(2), `failing` and Insert(3) queued behind it: `failing` alone
  // fails, on the unique key, and 1, 2 and 3 are stored.
  void ExpectTheQueuedFailureAlone(std::function<Status(Handle)> failing) {
    auto out = RunQueuedBehind(Insert(1), {Insert(2), std::move(failing), Insert(3)});
    ASSERT_EQ(out.size(), 4u);
    EXPECT_TRUE(out[0]);
    EXPECT_TRUE(out[1]);
    ASSERT_FALSE(out[2]);
    EXPECT_EQ(out[2].error().Text(), "einfügen: UNIQUE constraint failed: t.v");
    EXPECT_TRUE(out[3]);
    EXPECT_EQ(Values(), (std::vector<int64_t>{1, 2, 3}));
  }

  std::filesystem::path dir_;
  std::unique_ptr<Pool> pool_;
  std::unique_ptr<BatchWriter> writer_ = nullptr;
  std::atomic<int> commits_{0};
};

TEST_F(BatchWriterTest, EveryWriteOfManyThreadsStoredUnderTheKeyItsCallerGot) {
  writer_ = std::make_unique<BatchWriter>(*pool_);
  constexpr int kThreads = 16, kEach = 40;
  std::vector<std::vector<int64_t>> keys(kThreads, std::vector<int64_t>(kEach));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Values stay distinct because kEach is below 1000: thread 3, step 5 writes 3005. Each
        // call fills its own preallocated slot, so `keys` needs no lock.
        EXPECT_TRUE(writer_->Run("verbinden", "schreiben", Insert(t * 1000 + i, &keys[t][i])));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(Values().size(), size_t{kThreads * kEach});
  auto conn = pool_->Acquire();
  ASSERT_TRUE(conn);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      auto stmt = Statement::Prepare(conn->get(), "SELECT v FROM t WHERE id = ?", keys[t][i]);
      ASSERT_TRUE(stmt);
      auto row = stmt->Step();
      ASSERT_TRUE(row && *row);
      int64_t v = 0;
      ASSERT_TRUE(stmt->Scan(v));
      EXPECT_EQ(v, t * 1000 + i);
    }
  }
}

TEST_F(BatchWriterTest, QueuedWritesShareOneCommitAndAFailedOneFailsAlone) {
  writer_ = std::make_unique<BatchWriter>(*pool_);
  ASSERT_NO_FATAL_FAILURE(ExpectTheQueuedFailureAlone(Insert(1)));
  EXPECT_EQ(commits_.load(), 2);  // the first alone, then the three queued behind it
}

TEST_F(BatchWriterTest, AnOperationThatFailsHalfWayTakesBackItsOwnWritesOnly) {
  writer_ = std::make_unique<BatchWriter>(*pool_);
  // Two statements: the first succeeds, the second hits the unique key.
  auto two_statements = [](Handle conn) -> Status {
    if (Status s = Insert(10)(conn); !s) return s;
    return Insert(1)(conn);
  };
  ASSERT_NO_FATAL_FAILURE(ExpectTheQueuedFailureAlone(two_statements));  // so no 10
  // Alone as well, in a transaction of its own.
  EXPECT_FALSE(writer_->Run("verbinden", "schreiben", two_statements));
  EXPECT_EQ(Values(), (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(BatchWriterTest, TellsItsOwnCommitsFromThoseOfOtherConnections) {
  writer_ = std::make_unique<BatchWriter>(*pool_);
  writer_->ChangedElsewhere();  // the first reading only takes the mark
  EXPECT_FALSE(writer_->ChangedElsewhere());
  ASSERT_TRUE(writer_->Run("verbinden", "schreiben", Insert(1)));
  EXPECT_FALSE(writer_->ChangedElsewhere());  // its own
  {
    auto other = pool_->Acquire();
    ASSERT_TRUE(other);
    ASSERT_TRUE(ExecScript(other->get(), "INSERT INTO t (v) VALUES (2)"));
  }
  EXPECT_TRUE(writer_->ChangedElsewhere());
  EXPECT_FALSE(writer_->ChangedElsewhere());  // told once
  // A change of another connection just before the writer's own is told as well.
  {
    auto other = pool_->Acquire();
    ASSERT_TRUE(ExecScript(other->get(), "INSERT INTO t (v) VALUES (3)"));
  }
  ASSERT_TRUE(writer_->Run("verbinden", "schreiben", Insert(4)));
  EXPECT_TRUE(writer_->ChangedElsewhere());
  writer_->Stop();
  EXPECT_TRUE(writer_->ChangedElsewhere());  // cannot be told any more
}

TEST_F(BatchWriterTest, TellsChangesAtOnceWhileItWaitsForAnotherProcesssLock) {
  writer_ = std::make_unique<BatchWriter>(*pool_);
  writer_->ChangedElsewhere();
  sqlite3* foreign = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "t.db").c_str(), &foreign), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(foreign, "BEGIN IMMEDIATE; INSERT INTO t (v) VALUES (50)", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  auto waiting = std::async(std::launch::async,
                            [&] { return writer_->Run("verbinden", "schreiben", Insert(51)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the writer waits for the lock
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(writer_->ChangedElsewhere());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  ASSERT_EQ(sqlite3_exec(foreign, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_TRUE(writer_->ChangedElsewhere());
  EXPECT_TRUE(waiting.get());
  sqlite3_close(foreign);
  EXPECT_EQ(Values(), (std::vector<int64_t>{50, 51}));
}

TEST_F(BatchWriterTest, TransactionEndedUnderwayFailsTheWritesItHeldAndTheRestGoOn) {
  writer_ = std::make_unique<BatchWriter>(*pool_);
  // As SQLite does after some failures (a full disk): the whole transaction is gone.
  auto ends_transaction = [](Handle conn) { return ExecScript(conn, "ROLLBACK"); };
  auto out = RunQueuedBehind(Insert(1), {Insert(2), ends_transaction, Insert(3)});
  ASSERT_EQ(out.size(), 4u);
  EXPECT_TRUE(out[0]);
  ASSERT_FALSE(out[1]);
  // Insert(2) itself succeeded; its failure comes from the writer and so starts with Run's second
  // label.
  EXPECT_EQ(out[1].error().Text().rfind("schreiben: ", 0), 0u) << out[1].error().Text();
  // ROLLBACK succeeds as a statement, yet its operation must be reported as failed.
  EXPECT_FALSE(out[2]);
  EXPECT_TRUE(out[3]);
  EXPECT_EQ(Values(), (std::vector<int64_t>{1, 3}));  // 2 was never acknowledged
}

TEST_F(BatchWriterTest, StopAnswersTheQueueAndRefusesLaterWrites) {
  writer_ = std::make_unique<BatchWriter>(*pool_);
  ASSERT_TRUE(writer_->Run("verbinden", "schreiben", Insert(7)));
  EXPECT_EQ(Values(), (std::vector<int64_t>{7}));  // committed before Run returned
  writer_->Stop();
  Status late = writer_->Run("verbinden", "schreiben", Insert(8));
  ASSERT_FALSE(late);
  // The pool is still open here, as Values() below shows; the refusal comes from the stopped
  // writer, under Run's first label.
  EXPECT_EQ(late.error().Text(), "verbinden: sql: database is closed");
  writer_->Stop();  // again: nothing happens
  EXPECT_EQ(Values(), (std::vector<int64_t>{7}));
  EXPECT_EQ(pool_->OpenCount(), pool_->IdleCount());  // its connection came back
}

}  // namespace
}  // namespace ferlavo::sqlite
