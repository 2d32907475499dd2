#include "platform/sqlite/sqlite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "platform/sqlite/test_support.h"

namespace ferlavo::sqlite {
namespace {

class SqliteTest : public ::testing::Test {
 protected:
  TestDir dir_{"sqlite_test"};
  std::string path_ = (dir_.path() / "t.db").string();
};

std::string PragmaText(sqlite3* db, const char* pragma) {
  auto stmt = Statement::Prepare(db, pragma);
  EXPECT_TRUE(stmt);
  auto row = stmt->Step();
  EXPECT_TRUE(row && *row);
  std::string v;
  EXPECT_TRUE(stmt->Scan(v));
  return v;
}

TEST_F(SqliteTest, EveryPooledConnectionIsSetUp) {
  Pool pool(path_);
  ASSERT_TRUE(pool.Ping());
  EXPECT_TRUE(std::filesystem::exists(path_));
  // Hold the first so the second is a fresh connection.
  auto first = pool.Acquire();
  auto second = pool.Acquire();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(pool.OpenCount(), 2u);
  for (sqlite3* db : {first->get(), second->get()}) {
    EXPECT_EQ(OneInt(db, "PRAGMA busy_timeout"), 5000);
    EXPECT_EQ(OneInt(db, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(PragmaText(db, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(PragmaText(db, "PRAGMA locking_mode"), "normal");
    EXPECT_EQ(OneInt(db, "PRAGMA synchronous"), 1);
    EXPECT_EQ(OneInt(db, "PRAGMA cache_size"), -512);
    EXPECT_EQ(OneInt(db, "PRAGMA mmap_size"), 268435456);
  }
  EXPECT_TRUE(std::filesystem::exists(path_ + "-wal"));
  EXPECT_TRUE(std::filesystem::exists(path_ + "-shm"));
}

TEST_F(SqliteTest, ForeignKeysEnforcedOnLaterConnections) {
  Pool pool(path_);
  {
    auto c = pool.Acquire();
    ASSERT_TRUE(c);
    ASSERT_TRUE(ExecScript(c->get(),
                           "CREATE TABLE p (id INTEGER PRIMARY KEY);"
                           "CREATE TABLE c (p INTEGER REFERENCES p(id));"));
  }
  // Takes the connection that created the tables, which went idle at the end of the scope above.
  // The loop below thus covers one reused and one newly opened connection.
  auto a = pool.Acquire();
  auto b = pool.Acquire();
  auto c = pool.Acquire();  // a third, freshly opened connection
  ASSERT_TRUE(a && b && c);
  for (sqlite3* db : {a->get(), c->get()}) {
    auto stmt = Statement::Prepare(db, "INSERT INTO c (p) VALUES (?)");
    ASSERT_TRUE(stmt);
    // Table p is empty, so 42 refers to nothing. SQLite checks this only on connections where
    // foreign_keys was switched on.
    ASSERT_TRUE(stmt->Bind(int64_t{42}));
    Status s = stmt->Exec();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Text(), "FOREIGN KEY constraint failed");
  }
}

TEST_F(SqliteTest, PoolReusesIdleConnectionsAndClosesBeyondItsCap) {
  Pool pool(path_);
  {
    std::vector<PooledConn> held;
    // All of them are held at once, so no call can be served from the idle set and each must open
    // a connection.
    for (size_t i = 0; i < Pool::MaxIdle() + 3; ++i) {
      auto c = pool.Acquire();
      ASSERT_TRUE(c);
      held.push_back(std::move(*c));
    }
    EXPECT_EQ(pool.OpenCount(), Pool::MaxIdle() + 3);
  }
  // The end of the scope handed back MaxIdle() + 3 connections: the pool kept MaxIdle() and closed
  // three. OpenCount includes the idle ones, so both counts agree.
  EXPECT_EQ(pool.IdleCount(), Pool::MaxIdle());
  EXPECT_EQ(pool.OpenCount(), Pool::MaxIdle());
  {
    auto again = pool.Acquire();  // taken from the idle set, nothing new opened
    ASSERT_TRUE(again);
    EXPECT_EQ(pool.OpenCount(), Pool::MaxIdle());
  }
  ASSERT_TRUE(pool.Close());
  EXPECT_EQ(pool.OpenCount(), 0u);
  // A closed pool refuses to lend instead of opening anew.
  EXPECT_FALSE(pool.Acquire());
}

// A statement kept on a pooled connection comes back at rest however its user ends: the
// same statement is lent again, holding no value of the last call, and the read it was
// doing no longer pins the connection's snapshot.
TEST_F(SqliteTest, KeptStatementComesBackAtRestOnEveryWayOut) {
  Pool pool(path_);
  {
    auto c = pool.Acquire();
    ASSERT_TRUE(c);
    ASSERT_TRUE(ExecScript(
        c->get(), "CREATE TABLE k (n INTEGER UNIQUE); INSERT INTO k VALUES (1), (2), (3);"));
  }
  // Two connections are needed: b writes at the end between a's reads and a's own write.
  auto a = pool.Acquire();
  auto b = pool.Acquire();
  ASSERT_TRUE(a && b);
  constexpr const char* kRead = "SELECT n FROM k WHERE n >= ? ORDER BY n";
  constexpr const char* kInsert = "INSERT INTO k (n) VALUES (?)";
  struct Case {
    const char* name;
    const char* sql;
    std::function<void(Statement&)> use;
  };
  const Case cases[] = {
      {"left in the middle of its rows", kRead,
       [](Statement& st) {
         ASSERT_TRUE(st.Bind(int64_t{1}));
         // All three rows match, so one step leaves two unread and the read transaction open.
         ASSERT_TRUE(*st.Step());
       }},
      {"bound, never stepped", kRead, [](Statement& st) { ASSERT_TRUE(st.Bind(int64_t{2})); }},
      {"its step failed", kInsert,
       [](Statement& st) {
         // The table already holds 1, so the insert breaks the UNIQUE constraint.
         ASSERT_TRUE(st.Bind(int64_t{1}));
         EXPECT_FALSE(st.Exec());  // UNIQUE
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sqlite3_stmt* lent = nullptr;
    {
      auto st = Statement::Prepare(a->get(), c.sql);
      ASSERT_TRUE(st);
      // Kept past the life of st only to compare addresses; it is not used as a statement again.
      lent = st->get();
      c.use(*st);
    }
    // Checked after the scope has ended st, and before the next Prepare lends the statement out
    // again.
    Status rest = StatementsAtRest(a->get());
    EXPECT_TRUE(rest) << rest.error().Text();
    auto again = Statement::Prepare(a->get(), c.sql);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), lent);
    // This compares pointers, not text, which works because the cases store kRead itself.
    if (c.sql == kRead) {
      EXPECT_FALSE(*again->Step());  // n >= NULL: the old value is gone
    }
  }
  // Had the interrupted read kept its snapshot, this connection's write after another's
  // would fail at once with "database is locked".
  ASSERT_TRUE(ExecScript(b->get(), "INSERT INTO k VALUES (10);"));
  // This is the statement whose step failed in the last case, now bound to a new value. It must
  // run without a trace of the earlier constraint error.
  auto insert = Statement::Prepare(a->get(), kInsert, int64_t{11});
  ASSERT_TRUE(insert);
  EXPECT_TRUE(insert->Exec());
}

// The same text used twice at once gets a statement of its own each time; and the check
// the tests rely on does see a statement that is not at rest.
TEST_F(SqliteTest, SameTextTwiceAtOnceAndTheRestCheck) {
  Pool pool(path_);
  auto c = pool.Acquire();
  ASSERT_TRUE(c);
  ASSERT_TRUE(
      ExecScript(c->get(), "CREATE TABLE k (n INTEGER); INSERT INTO k VALUES (1), (2), (3);"));
  constexpr const char* kRead = "SELECT n FROM k WHERE n >= ? ORDER BY n";
  // The value after the SQL is bound at once, so the statement is no longer at rest even before
  // its first step.
  auto outer = Statement::Prepare(c->get(), kRead, int64_t{1});
  ASSERT_TRUE(outer);
  Status bound = StatementsAtRest(c->get());
  ASSERT_FALSE(bound);
  // The rest check reports in German; the part searched for means "bound values".
  EXPECT_NE(bound.error().Text().find("gebundene Werte"), std::string::npos)
      << bound.error().Text();
  ASSERT_TRUE(*outer->Step());
  EXPECT_FALSE(StatementsAtRest(c->get()));
  {
    auto inner = Statement::Prepare(c->get(), kRead, int64_t{3});
    ASSERT_TRUE(inner);
    // The outer statement is still in use, so lending it again would rebind and restart the read
    // under way.
    EXPECT_NE(inner->get(), outer->get());
    ASSERT_TRUE(*inner->Step());
    int64_t n = 0;
    ASSERT_TRUE(inner->Scan(n));
    EXPECT_EQ(n, 3);
  }
  // The outer read stood on row 1, so its next row must be 2.
  ASSERT_TRUE(*outer->Step());
  int64_t n = 0;
  ASSERT_TRUE(outer->Scan(n));
  EXPECT_EQ(n, 2);  // the outer read went on undisturbed
}

TEST_F(SqliteTest, UnopenableFileReportsOsText) {
  std::filesystem::create_directories(dir_.path() / "isdir.db");
  Pool pool((dir_.path() / "isdir.db").string());
  Status s = pool.Ping();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Text().starts_with("unable to open database file")) << s.error().Text();
  EXPECT_EQ(pool.OpenCount(), 0u);
}

// Adds a pool on an in-memory database. Each connection to a private one has an empty database of
// its own, so table v exists on conn_ alone, and a test has to keep to that connection.
class ValuesTest : public SqliteTest {
 protected:
  void SetUp() override {
    SqliteTest::SetUp();
    conn_ = std::make_unique<PooledConn>(*pool_.Acquire());
    ASSERT_TRUE(ExecScript(conn_->get(),
                           "CREATE TABLE v (a DATETIME, b TIMESTAMP, c Date, t TEXT, n INTEGER, "
                           "r REAL);"));
  }
  void TearDown() override {
    // The connection goes back while pool_ still exists. After a test that released conn_, this
    // does nothing.
    conn_.reset();
    SqliteTest::TearDown();
  }
  // Declared before conn_, so it is destroyed after it.
  Pool pool_{"file::memory:?cache=private"};
  std::unique_ptr<PooledConn> conn_;
};

TEST_F(ValuesTest, DateTimeColumnsReadAsTimes) {
  struct Case {
    const char* insert;  // the value expression for column a
    const char* want;
  };
  // Text that fits no layout reads as the zero time. Integers are taken as seconds or milliseconds
  // by their size: 1741370709 and 1741370709500 name the same second, the latter with half a
  // second more.
  const Case cases[] = {
      {"'2025-03-07 18:05:09'", "2025-03-07T18:05:09Z"},
      {"'2025-03-07T18:05:09Z'", "2025-03-07T18:05:09Z"},
      {"'2025-03-07 18:05:09.5+01:00'", "2025-03-07T18:05:09.5+01:00"},
      {"'yesterday'", "0001-01-01T00:00:00Z"},
      {"1741370709", "2025-03-07T18:05:09Z"},
      {"1741370709500", "2025-03-07T18:05:09.5Z"},
      {"CURRENT_TIMESTAMP", ""},  // only the form matters: whole seconds, UTC
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.insert);
    ASSERT_TRUE(ExecScript(
        conn_->get(), std::string("DELETE FROM v; INSERT INTO v (a) VALUES (") + c.insert + ");"));
    // The column is selected twice so that a single step yields it both as a Time and as text.
    auto stmt = Statement::Prepare(conn_->get(), "SELECT a, a FROM v");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(*stmt->Step());
    Time t;
    std::string as_text;
    ASSERT_TRUE(stmt->Scan(t, as_text));
    if (*c.want) {
      EXPECT_EQ(FormatRFC3339(t), c.want);
    } else {
      EXPECT_TRUE(t.utc);
      EXPECT_EQ(t.nanos, 0);
      EXPECT_FALSE(t.IsZero());
    }
    // Text read from a time column is the RFC 3339 form of the parsed time, not the text as
    // stored.
    EXPECT_EQ(as_text, FormatRFC3339(t));
  }
}

TEST_F(ValuesTest, DeclaredTypesCaseInsensitiveAndAggregatesUntyped) {
  ASSERT_TRUE(ExecScript(conn_->get(),
                         "INSERT INTO v (a, b, c) VALUES ('2025-03-07 18:05:09', "
                         "'2025-03-08 10:00:00', '2025-03-09');"));
  auto stmt = Statement::Prepare(conn_->get(), "SELECT b, c, MAX(a), COUNT(*) FROM v");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(*stmt->Step());
  EXPECT_EQ(stmt->Column(0).kind, Value::Kind::kTime);
  EXPECT_EQ(stmt->Column(1).kind, Value::Kind::kTime);
  // An expression has no declared column type in SQLite, so MAX(a) stays the stored text although
  // a itself would read as a time.
  Value max = stmt->Column(2);
  EXPECT_EQ(max.kind, Value::Kind::kText);
  EXPECT_EQ(max.s, "2025-03-07 18:05:09");
  double count = 0;
  std::string max_text;
  int64_t dummy;
  Time dummy_time;
  ASSERT_TRUE(stmt->Scan(dummy_time, dummy_time, max_text, count));
  EXPECT_EQ(max_text, "2025-03-07 18:05:09");
  EXPECT_EQ(count, 1.0);  // an integer read into a float is converted
  (void)dummy;
}

TEST_F(ValuesTest, BindingAndNulls) {
  auto ins = Statement::Prepare(conn_->get(), "INSERT INTO v (t, n, r, a) VALUES (?, ?, ?, ?)");
  ASSERT_TRUE(ins);
  // A default string_view has a null data pointer, which sqlite3_bind_text would turn into NULL if
  // it were passed on as it is.
  ASSERT_TRUE(ins->Bind(std::string_view(), int64_t{7}, 100.0, std::nullopt));
  ASSERT_TRUE(ins->Exec());
  // typeof shows the storage class in the database, which the conversions in Scan could otherwise
  // hide.
  auto stmt = Statement::Prepare(conn_->get(), "SELECT typeof(t), t, typeof(r), n, a FROM v");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(*stmt->Step());
  std::string type_t, t, type_r;
  int64_t n;
  // Starts out filled, so the check below proves that a NULL empties it.
  std::optional<Time> a = Time{};
  ASSERT_TRUE(stmt->Scan(type_t, t, type_r, n, a));
  EXPECT_EQ(type_t, "text");  // the empty text stays TEXT, not NULL
  EXPECT_EQ(t, "");
  EXPECT_EQ(type_r, "real");
  EXPECT_EQ(n, 7);
  EXPECT_FALSE(a.has_value());
  // NULL into a plain text field is a conversion error.
  auto null_stmt = Statement::Prepare(conn_->get(), "SELECT a FROM v");
  ASSERT_TRUE(*null_stmt->Step());
  std::string s;
  EXPECT_FALSE(null_stmt->Scan(s));
}

TEST_F(ValuesTest, TransactionRollsBackOnEarlyReturnAndLeavesStatementsAtRest) {
  sqlite3* db = conn_->get();
  PooledConn* conn = conn_.release();
  auto attempt = [&](bool commit) -> Status {
    auto tx = Transaction::Begin(std::move(*conn));
    if (!tx) return tx.error();
    auto ins = Statement::Prepare(tx->get(), "INSERT INTO v (n) VALUES (1)");
    if (!ins) return ins.error();
    if (Status s = ins->Exec(); !s) return s;
    if (!commit) return Error("abgebrochen");
    return tx->Commit();
  };
  EXPECT_FALSE(attempt(false));
  EXPECT_EQ(sqlite3_get_autocommit(db), 1);
  EXPECT_TRUE(StatementsAtRest(db));
  delete conn;
  auto c2 = pool_.Acquire();  // the same in-memory connection comes back from the pool
  ASSERT_TRUE(c2);
  EXPECT_EQ(OneInt(c2->get(), "SELECT COUNT(*) FROM v"), 0);
}

TEST_F(ValuesTest, ExecScriptStopsAtFirstFailure) {
  Status s = ExecScript(conn_->get(),
                        "INSERT INTO v (n) VALUES (1); INSERT INTO nope VALUES (2); "
                        "INSERT INTO v (n) VALUES (3);");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), "no such table: nope");
  EXPECT_EQ(OneInt(conn_->get(), "SELECT COUNT(*) FROM v"), 1);
}

TEST_F(SqliteTest, OpeningAndReadingTakeNoWriterTurn) {
  Pool pool(path_);
  {
    auto c = pool.Acquire();
    ASSERT_TRUE(ExecScript(c->get(), "CREATE TABLE r (n INTEGER); INSERT INTO r VALUES (7);"));
  }
  auto held = pool.Acquire();  // the idle one is taken: the reader must open a fresh one
  ASSERT_TRUE(held);
  auto turn = WriterTurn::Take(held->get());
  ASSERT_TRUE(turn);
  // On another thread, as a request would: a fresh connection and a read while a writer
  // of this process holds the turn.
  auto read = std::async(std::launch::async, [&pool]() -> int64_t {
    // Each failure in the thread becomes -1, which the comparison with 7 below reports.
    auto c = pool.Acquire();
    if (!c) return -1;
    auto stmt = Statement::Prepare(c->get(), "SELECT n FROM r");
    if (!stmt || !stmt->Step()) return -1;
    int64_t n = -1;
    return stmt->Scan(n) ? n : -1;
  });
  // Well inside the turn's holding: a reader queued behind it would still be waiting.
  ASSERT_EQ(read.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_EQ(read.get(), 7);
  EXPECT_EQ(pool.OpenCount(), 2u);
}

TEST_F(SqliteTest, WaitForTheTurnCountsAgainstTheBusyTimeout) {
  Pool pool(path_);
  auto turn_holder = pool.Acquire();
  auto writer = pool.Acquire();
  ASSERT_TRUE(turn_holder && writer);
  ASSERT_TRUE(ExecScript(writer->get(), "CREATE TABLE w (n INTEGER);"));
  // Another process's lock on the file, held past the whole time-out.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &raw), SQLITE_OK);
  ConnPtr foreign(raw);
  ASSERT_TRUE(ExecScript(raw, "BEGIN IMMEDIATE; INSERT INTO w VALUES (0);"));
  // And a writer of this process ahead in the turn for two seconds.
  std::promise<void> taken;
  std::thread ahead([&] {
    auto turn = WriterTurn::Take(turn_holder->get());
    taken.set_value();
    std::this_thread::sleep_for(std::chrono::seconds(2));
  });
  taken.get_future().wait();
  const auto start = std::chrono::steady_clock::now();
  auto stmt = Statement::Prepare(writer->get(), "INSERT INTO w VALUES (1)");
  ASSERT_TRUE(stmt);
  Status s = stmt->Exec();
  const auto took = std::chrono::steady_clock::now() - start;
  ahead.join();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), "database is locked");
  // Two seconds in the turn and the rest at SQLite's lock: one time-out in all, not seven
  // seconds.
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  EXPECT_LT(took, std::chrono::milliseconds(6000));
  EXPECT_EQ(OneInt(writer->get(), "PRAGMA busy_timeout"), 5000);  // given back whole
}

TEST_F(SqliteTest, DamagedFileIsMarkedCorrupt) {
  {
    std::ofstream junk(path_, std::ios::binary);
    junk << std::string(8192, 'x');
  }
  Pool pool(path_);
  Status s = pool.Ping();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), "file is not a database");
  EXPECT_TRUE(Error::Wrap("Übung abfragen", s.error()).Is(ErrorKind::kCorrupt));

  Pool healthy((dir_.path() / "ok.db").string());
  auto c = healthy.Acquire();
  ASSERT_TRUE(c);
  auto stmt = Statement::Prepare(c->get(), "SELECT * FROM missing");
  ASSERT_FALSE(stmt);
  EXPECT_FALSE(stmt.error().Is(ErrorKind::kCorrupt));
}

TEST_F(SqliteTest, ConcurrentWritersWaitForEachOther) {
  Pool pool(path_);
  {
    auto c = pool.Acquire();
    ASSERT_TRUE(ExecScript(c->get(), "CREATE TABLE w (n INTEGER);"));
  }
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        auto c = pool.Acquire();
        if (!c) {
          ++failures;
          continue;
        }
        auto stmt = Statement::Prepare(c->get(), "INSERT INTO w (n) VALUES (?)");
        if (!stmt || !stmt->Bind(int64_t{i}) || !stmt->Exec()) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  auto c = pool.Acquire();
  EXPECT_EQ(OneInt(c->get(), "SELECT COUNT(*) FROM w"), 400);
}

}  // namespace
}  // namespace ferlavo::sqlite
