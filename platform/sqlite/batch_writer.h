#pragma once

// Write operations of many request threads, run one after the other on one connection,
// several of them inside one transaction. A commit costs one write of the pages all of them
// touched instead of one per operation, and the writing connection's page cache stays valid
// from one operation to the next, since no other connection of the process writes while it
// works. No thread of its own: a caller that finds no transaction under way runs the queue
// itself (its own operation among it), so a lone write costs no hand-over between threads;
// the others wait for the answer or for their turn to run the next.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/errors/error.h"
#include "platform/sqlite/sqlite.h"

namespace ferlavo::sqlite {

class BatchWriter {
 public:
  // Operations queued while a transaction runs wait for the next; at most this many share
  // one transaction.
  static constexpr size_t kMaxBatch = 128;

  explicit BatchWriter(Pool& pool) : pool_(pool) {}
  ~BatchWriter() { Stop(); }
  BatchWriter(const BatchWriter&) = delete;
  BatchWriter& operator=(const BatchWriter&) = delete;

  // Runs `op` on the writer's connection inside the transaction it shares with the
  // operations queued beside it, and returns once that transaction has committed: only
  // then are its writes acknowledged. `op` is all or nothing: it runs inside a savepoint of
  // its own, and when it returns an error every write it made is undone, while the
  // operations beside it keep theirs. `op`'s own error comes back unchanged.
  //
  // A connection that cannot be had fails as `connect_step`; a transaction that cannot
  // begin or commit, or that SQLite ended on its own after a failure, fails every
  // operation in it as `write_step`, nothing of it stored. An operation waits at most
  // kBusyTimeout in all, queue and lock together ("database is locked" after that).
  Status Run(std::string_view connect_step, std::string_view write_step,
             std::function<Status(Handle)> op);

  // Waits for the queued operations, then gives the connection back; later calls fail as
  // the closed pool does. Idempotent.
  void Stop();

  // Operations waiting for their transaction to begin.
  size_t Queued() const;

  // True when a connection other than the writer's has committed since the last call (the
  // first call only takes the mark, and says true): SQLite's data_version on the writer's
  // connection, which that connection's own commits leave alone, so every write that goes
  // through Run is told apart from the writes of anyone else. True as well when it cannot
  // be told. Never waits for the writer: while it holds its transaction nobody else can
  // commit; while it waits for another process's write lock (its connection busy for up to
  // kBusyTimeout) a second connection is asked, and any commit then is someone else's;
  // otherwise it is one pragma on the idle connection.
  bool ChangedElsewhere();

 private:
  struct Job;
  void RunBatch(std::deque<Job*>& batch);
  // Under version_mu_: the connection, opened on first use, and the data_version pragma.
  Status OpenLocked();
  // Reads data_version and notes a change against the last reading.
  void CheckVersionLocked();
  // The same on the second connection, against its reading when the begin started.
  void CheckWatchLocked();
  // BEGIN IMMEDIATE, then the version check inside the write lock.
  Status Begin(sqlite3* db);
  // COMMIT (or, when that fails, ROLLBACK); the connection is idle again after it.
  Status Commit(sqlite3* db);

  Pool& pool_;
  mutable std::mutex mu_;
  std::condition_variable drained_;  // no batch under way and none queued
  std::deque<Job*> queue_;
  bool running_ = false;  // a caller runs a batch; only that caller touches conn_
  bool stopped_ = false;

  // The connection and the version marks. The runner of a batch uses conn_ without this
  // lock only while phase_ is not kIdle, and the version is not read on conn_ then.
  enum class Phase { kIdle, kBeginning, kInTransaction };
  std::mutex version_mu_;
  std::optional<PooledConn> conn_;
  sqlite3_stmt* data_version_ = nullptr;
  int64_t version_ = 0;
  bool have_version_ = false;
  bool changed_ = true;         // a change not yet reported to ChangedElsewhere
  Phase phase_ = Phase::kIdle;  // kBeginning: waiting for SQLite's write lock
  std::optional<PooledConn> watch_;
  sqlite3_stmt* watch_version_ = nullptr;
  int64_t watch_mark_ = 0;
  bool have_watch_mark_ = false;
  bool closed_ = false;  // Stop has given the connection back
};

}  // namespace ferlavo::sqlite
