#pragma once

// A small pooled access layer over the SQLite C API: owned connections and statements,
// typed binding and reading, deferred transactions and a connection pool.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/errors/error.h"
#include "platform/time/time.h"

namespace ferlavo::sqlite {

struct CloseConnection {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
};
using ConnPtr = std::unique_ptr<sqlite3, CloseConnection>;

class Statement;
struct KeptStatement;

// One pooled connection and the statements kept prepared on it, keyed by their SQL text.
// A kept statement is lent to one Statement at a time and comes back reset, with its
// bindings cleared, however that Statement ends; the connection's borrower is the only
// thread that touches it.
class Conn {
 public:
  static constexpr size_t kMaxKept = 64;  // beyond this, statements are prepared per call

  explicit Conn(ConnPtr db);
  ~Conn();  // finalizes the kept statements, then closes the connection
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  sqlite3* db() const { return db_.get(); }

  // The kept statement for `sql`, prepared on first use. A text already lent out (the
  // same statement used twice at once) or beyond kMaxKept is prepared for this call alone.
  Result<Statement> Prepare(std::string_view sql);

  size_t KeptCount() const { return kept_.size(); }

 private:
  ConnPtr db_;
  std::vector<std::unique_ptr<KeptStatement>> kept_;
};

// What a borrowed connection hands out: converts to the raw handle for the C API, and
// lets Statement::Prepare use the connection's kept statements.
class Handle {
 public:
  Handle(Conn* conn) : conn_(conn) {}  // NOLINT: implicit on purpose
  operator sqlite3*() const { return conn_ != nullptr ? conn_->db() : nullptr; }
  Conn* conn() const { return conn_; }

 private:
  Conn* conn_;
};

// Every statement prepared on `db` that is still alive is at rest: not stepping, holding
// no bound value. Describes the first that is not.
Status StatementsAtRest(sqlite3* db);

// SQLite's current message on `db` as an error, copied at once. For failures to open the
// file and I/O errors the operating system's text follows after ": ". A damaged file
// (SQLITE_CORRUPT, SQLITE_NOTADB) gives an error that Is(ErrorKind::kCorrupt).
Error LastError(sqlite3* db, int rc);

// Opens one connection and sets it up: read-write with creation, serialised threading,
// URI names; then busy_timeout 5000, foreign_keys on, journal_mode WAL, locking_mode
// NORMAL, synchronous NORMAL, in this order; then a page cache of 512 KiB and reads through
// a memory map of up to 256 MiB. A failing step closes the connection.
Result<ConnPtr> OpenConnection(const std::string& path);

// A result column's value by its storage class; TEXT and INTEGER values of a column
// declared DATE, DATETIME or TIMESTAMP arrive as times.
struct Value {
  enum class Kind { kNull, kInt, kReal, kText, kBlob, kTime };
  Kind kind = Kind::kNull;
  int64_t i = 0;
  double d = 0;
  std::string s;  // text or blob bytes
  Time t;
};

class Statement {
 public:
  // Prepares the first statement of `sql`, finalized when this ends.
  static Result<Statement> Prepare(sqlite3* db, std::string_view sql);
  // The same on a pooled connection: its kept statement for `sql`, reset and unbound when
  // this ends.
  static Result<Statement> Prepare(Handle conn, std::string_view sql) {
    return conn.conn()->Prepare(sql);
  }

  // Prepares and binds `args` to ?1, ?2, ... in one step.
  template <class Db, class A0, class... A>
  static Result<Statement> Prepare(Db db, std::string_view sql, const A0& a0, const A&... args) {
    auto stmt = Prepare(db, sql);
    if (!stmt) return stmt.error();
    if (Status s = stmt->Bind(a0, args...); !s) return s.error();
    return stmt;
  }

  // Binds the arguments to ?1, ?2, ... in order. Supported: int64_t (and other integers),
  // double, bool, std::string_view / std::string / const char*, std::nullopt, optionals.
  template <class... A>
  Status Bind(const A&... args) {
    int index = 0;
    Status s;
    ((s ? (s = BindOne(++index, args), 0) : 0), ...);
    return s;
  }

  // Binds one argument to ?i, for argument lists assembled at run time.
  template <class T>
  Status BindAt(int i, const T& v) {
    return BindOne(i, v);
  }

  // Steps once: true when a row is ready, false when the statement is done.
  Result<bool> Step();

  // Steps to the end (for statements without rows).
  Status Exec();

  // Makes the statement ready to run again and clears its bindings, for a statement that is
  // run many times in a row.
  void Reset();

  Value Column(int i) const;

  // Reads the columns of the current row, in select-list order, into the fields.
  template <class... T>
  Status Scan(T&... out) const {
    int index = 0;
    Status s;
    ((s ? (s = ScanOne(index++, out), 0) : 0), ...);
    return s;
  }

  // Rows changed by the last completed statement on this connection.
  int64_t Changes() const { return sqlite3_changes64(db_); }
  int64_t LastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }
  sqlite3_stmt* get() const { return stmt_.get(); }

 private:
  friend class Conn;
  // Finalizes the statement, or gives a kept one back to its connection at rest.
  struct Release {
    KeptStatement* kept = nullptr;
    void operator()(sqlite3_stmt* s) const noexcept;
  };

  Statement(sqlite3* db, sqlite3_stmt* stmt, KeptStatement* kept = nullptr)
      : db_(db), stmt_(stmt, Release{kept}) {}

  Status BindOne(int i, int64_t v);
  Status BindOne(int i, int v) { return BindOne(i, static_cast<int64_t>(v)); }
  Status BindOne(int i, double v);
  Status BindOne(int i, bool v) { return BindOne(i, static_cast<int64_t>(v ? 1 : 0)); }
  Status BindOne(int i, std::string_view v);
  Status BindOne(int i, const std::string& v) { return BindOne(i, std::string_view(v)); }
  Status BindOne(int i, const char* v) { return BindOne(i, std::string_view(v)); }
  Status BindOne(int i, std::nullopt_t);
  template <class T>
  Status BindOne(int i, const std::optional<T>& v) {
    return v ? BindOne(i, *v) : BindOne(i, std::nullopt);
  }

  Status ScanOne(int i, int64_t& out) const;
  Status ScanOne(int i, double& out) const;
  Status ScanOne(int i, bool& out) const;
  Status ScanOne(int i, std::string& out) const;
  Status ScanOne(int i, Time& out) const;
  template <class T>
  Status ScanOne(int i, std::optional<T>& out) const {
    if (sqlite3_column_type(stmt_.get(), i) == SQLITE_NULL) {
      out.reset();
      return Ok();
    }
    T v{};
    Status s = ScanOne(i, v);
    if (s) out = std::move(v);
    return s;
  }

  Error ScanError(int i, std::string_view what) const;
  // The cases an integer and a real read alike: text parsed whole as a number (`noun` in
  // the error when it is not one), NULL and a time refused.
  template <class N>
  Status NumberFromOther(int i, const Value& v, N& out, std::string_view noun) const;

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Release> stmt_;
};

// Executes a text of several statements one after the other; the first failure stops.
Status ExecScript(sqlite3* db, std::string_view sql);

// True when `db` cannot write its main database (its file's mode, a read-only mount).
bool ReadOnly(sqlite3* db);

// A passive checkpoint of `db`'s write-ahead log: moves what no reader still needs into the
// database file, never waiting for readers or writers. True when every frame of the log was
// moved.
bool CheckpointPassive(sqlite3* db);

// Ends long work on connections from another thread, at the stop of the process: the
// statement under way on every watched connection fails with SQLite's "interrupted", and
// Interrupted() holds from then on, for loops that look between their steps.
class Interrupter {
 public:
  // Watches a connection while it lives; made by Watch.
  class Guard {
   public:
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), db_(other.db_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard();

   private:
    friend class Interrupter;
    Guard(Interrupter* owner, sqlite3* db) : owner_(owner), db_(db) {}
    Interrupter* owner_;
    sqlite3* db_;
  };

  // Interrupts every watched connection; later watched ones are interrupted at once.
  void Interrupt();
  bool Interrupted() const { return interrupted_.load(std::memory_order_acquire); }
  // Watches `db` until the guard ends; the guard must end before the connection is closed.
  Guard Watch(sqlite3* db);

 private:
  std::mutex mu_;
  std::vector<sqlite3*> watched_;
  std::atomic<bool> interrupted_{false};
};

// Copies the main database of `src` into the database file at `path` (new or empty),
// all of it from one snapshot while writers go on, in rollback-journal mode so that it stands
// alone. Copied in pieces, so that the copy holds a few MiB of memory whatever the size, and
// `stop`, when given, can end it between pieces. On failure the file at `path` may be left
// for the caller to remove.
Status BackupToFile(sqlite3* src, const std::string& path, const Interrupter* stop = nullptr);

// The busy time-out of every connection: the longest a write waits for the lock in all.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// Writers of this process take turns here, before SQLite's own write lock: a waiting
// writer is woken the moment the lock is free instead of after SQLite's busy-handler
// sleeps of several milliseconds. Held for the step of a writing statement outside a
// transaction, and by a transaction from BEGIN to its end. SQLite's busy time-out still
// covers writers of other processes. Recursive and timed; built on a condition variable
// because this toolchain's thread sanitizer does not see a timed pthread mutex locked.
class TurnMutex {
 public:
  using Deadline = std::chrono::steady_clock::time_point;
  void lock() { try_lock_until(Deadline::max()); }
  bool try_lock() { return try_lock_until(Deadline::min()); }
  bool try_lock_until(Deadline deadline);
  void unlock();

 private:
  std::mutex mu_;
  std::condition_variable free_;
  std::thread::id owner_;
  int depth_ = 0;
};

TurnMutex& WriterMutex();

// One writer's turn on `db`. Waiting for the turn counts against the busy time-out: while
// the turn is held, the connection waits for SQLite's lock only until kBusyTimeout after
// the turn was asked for, by the clock (SQLite's own busy time-out adds up nominal sleeps,
// which run late on a loaded machine). So a write waits at most kBusyTimeout in all,
// however many writers are ahead of it. A turn not free within the time-out fails with
// SQLite's own text, "database is locked".
class WriterTurn {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  static Result<WriterTurn> Take(sqlite3* db);
  // The same with a deadline of the caller's: the turn and SQLite's lock are waited for
  // until then.
  static Result<WriterTurn> TakeUntil(sqlite3* db, Deadline until);
  WriterTurn(WriterTurn&& other) noexcept = default;
  WriterTurn& operator=(WriterTurn&&) = delete;
  ~WriterTurn();

 private:
  struct Restore {  // gives the connection its ordinary busy time-out back
    void operator()(sqlite3* db) const noexcept;
  };
  WriterTurn(sqlite3* db, std::unique_ptr<Deadline> deadline, std::unique_lock<TurnMutex> lock)
      : deadline_(std::move(deadline)), lock_(std::move(lock)), db_(db) {}
  std::unique_ptr<Deadline> deadline_;  // where the busy handler looks; stays put on a move
  std::unique_lock<TurnMutex> lock_;
  std::unique_ptr<sqlite3, Restore> db_;  // destroyed first: restored before the unlock
};

class Pool;

// A connection borrowed from the pool; it goes back (or is closed) when this ends.
class PooledConn {
 public:
  PooledConn(Pool* pool, std::unique_ptr<Conn> conn) : pool_(pool), conn_(std::move(conn)) {}
  PooledConn(PooledConn&&) noexcept = default;
  PooledConn& operator=(PooledConn&&) noexcept = default;
  ~PooledConn();
  Handle get() const { return conn_.get(); }

 private:
  Pool* pool_;
  std::unique_ptr<Conn> conn_;
};

// Opens connections on demand with no upper bound, keeps at most MaxIdle() idle ones: two
// for each hardware thread (at least 8). The server has a request thread per core, and an
// operation holds at most two connections at a time (the overview reads on two at once).
// So every busy moment finds its connections open, with their kept statements; more than
// can be busy at once would only hold memory.
class Pool {
 public:
  static size_t MaxIdle();

  explicit Pool(std::string path) : path_(std::move(path)) {}
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Called on the committing thread after every commit of a pooled connection, with the
  // number of frames in the write-ahead log. Set before the first Acquire. Once set,
  // SQLite's own checkpoint inside the committing statement is off: whoever sets the hook
  // checkpoints.
  using CommitHook = std::function<void(int wal_frames)>;
  void SetCommitHook(CommitHook hook) { commit_hook_ = std::move(hook); }

  Result<PooledConn> Acquire();
  // Opens (or reuses) a connection and confirms it is usable.
  Status Ping();
  // Closes idle connections now and busy ones when they come back; later Acquires fail.
  Status Close();

  size_t IdleCount() const;
  size_t OpenCount() const;

 private:
  friend class PooledConn;
  void Release(std::unique_ptr<Conn> conn);

  static int OnWalCommit(void* pool, sqlite3* db, const char* schema, int frames);

  std::string path_;
  CommitHook commit_hook_;
  mutable std::mutex mu_;
  std::vector<std::unique_ptr<Conn>> idle_;
  size_t open_ = 0;
  bool closed_ = false;
};

// A deferred transaction ("BEGIN") on one borrowed connection, rolled back when it ends
// without Commit.
class Transaction {
 public:
  static Result<Transaction> Begin(PooledConn conn);
  Transaction(Transaction&& other) noexcept
      : conn_(std::move(other.conn_)),
        done_(std::exchange(other.done_, true)),
        writer_(std::move(other.writer_)) {}
  Transaction& operator=(Transaction&&) noexcept = delete;
  ~Transaction();

  Handle get() const { return conn_.get(); }
  Status Commit();

 private:
  Transaction(PooledConn conn, WriterTurn writer)
      : conn_(std::move(conn)), writer_(std::move(writer)) {}
  PooledConn conn_;
  bool done_ = false;
  std::optional<WriterTurn> writer_;  // released after the rollback, before conn_ goes back
};

}  // namespace ferlavo::sqlite
