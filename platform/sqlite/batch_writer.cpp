#include "platform/sqlite/batch_writer.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace ferlavo::sqlite {

struct BatchWriter::Job {
  std::string_view connect_step;
  std::string_view write_step;
  std::function<Status(Handle)>* op;
  std::chrono::steady_clock::time_point deadline;
  Status outcome;
  bool done = false;
  std::condition_variable finished;
};

Status BatchWriter::Run(std::string_view connect_step, std::string_view write_step,
                        std::function<Status(Handle)> op) {
  Job job;
  job.connect_step = connect_step;
  job.write_step = write_step;
  job.op = &op;
  job.deadline = std::chrono::steady_clock::now() + kBusyTimeout;
  std::unique_lock lock(mu_);
  if (stopped_) return Error::Wrap(connect_step, Error("sql: database is closed"));
  queue_.push_back(&job);
  while (!job.done) {
    if (running_) {
      job.finished.wait(lock);  // for the answer, or to run the next batch
      continue;
    }
    running_ = true;
    std::deque<Job*> batch;
    while (!queue_.empty() && batch.size() < kMaxBatch) {
      batch.push_back(queue_.front());
      queue_.pop_front();
    }
    lock.unlock();
    RunBatch(batch);
    lock.lock();
    running_ = false;
    // Still under the lock: no caller returns (and takes its job away) before this ends.
    for (Job* done : batch) {
      done->done = true;
      done->finished.notify_one();
    }
    if (!queue_.empty()) {
      queue_.front()->finished.notify_one();  // the first in line runs the next batch
    } else {
      drained_.notify_all();
    }
  }
  return std::move(job.outcome);
}

void BatchWriter::Stop() {
  std::unique_lock lock(mu_);
  stopped_ = true;
  drained_.wait(lock, [&] { return !running_ && queue_.empty(); });
  std::lock_guard version(version_mu_);
  closed_ = true;
  if (data_version_ != nullptr) sqlite3_finalize(data_version_);
  data_version_ = nullptr;
  conn_.reset();
  if (watch_version_ != nullptr) sqlite3_finalize(watch_version_);
  watch_version_ = nullptr;
  watch_.reset();
}

size_t BatchWriter::Queued() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

namespace {

// Stepped directly: the batch holds the writers' turn already, and its deadline, set on
// the connection, is the one to wait by.
Status ExecDirect(sqlite3* db, const char* sql) { return ExecScript(db, sql); }

Status RunOp(std::function<Status(Handle)>& op, Handle conn) {
  try {
    return op(conn);
  } catch (const std::exception& e) {  // an allocation that failed costs this operation only
    return Error(e.what());
  }
}

}  // namespace

Status BatchWriter::OpenLocked() {
  if (!conn_) {
    auto conn = pool_.Acquire();
    if (!conn) return conn.error();
    conn_.emplace(std::move(*conn));
  }
  if (data_version_ == nullptr) {
    int rc = sqlite3_prepare_v2(conn_->get(), "PRAGMA data_version", -1, &data_version_, nullptr);
    if (rc != SQLITE_OK) {
      data_version_ = nullptr;
      return LastError(conn_->get(), rc);
    }
  }
  return Ok();
}

void BatchWriter::CheckVersionLocked() {
  int rc = sqlite3_step(data_version_);
  int64_t version = rc == SQLITE_ROW ? sqlite3_column_int64(data_version_, 0) : 0;
  sqlite3_reset(data_version_);
  if (rc != SQLITE_ROW) {  // cannot be told: as if changed
    changed_ = true;
    have_version_ = false;
    return;
  }
  if (!have_version_ || version != version_) changed_ = true;
  version_ = version;
  have_version_ = true;
}

void BatchWriter::CheckWatchLocked() {
  if (!watch_) {
    auto conn = pool_.Acquire();
    if (conn) watch_.emplace(std::move(*conn));
  }
  if (watch_ && watch_version_ == nullptr &&
      sqlite3_prepare_v2(watch_->get(), "PRAGMA data_version", -1, &watch_version_, nullptr) !=
          SQLITE_OK) {
    watch_version_ = nullptr;
  }
  int rc = watch_version_ != nullptr ? sqlite3_step(watch_version_) : SQLITE_ERROR;
  int64_t version = rc == SQLITE_ROW ? sqlite3_column_int64(watch_version_, 0) : 0;
  if (watch_version_ != nullptr) sqlite3_reset(watch_version_);
  if (rc != SQLITE_ROW || !have_watch_mark_ || version != watch_mark_) changed_ = true;
  watch_mark_ = version;
  have_watch_mark_ = rc == SQLITE_ROW;
}

bool BatchWriter::ChangedElsewhere() {
  std::lock_guard lock(version_mu_);
  if (closed_) return true;
  switch (phase_) {
    case Phase::kIdle:
      if (!OpenLocked()) return true;
      CheckVersionLocked();
      break;
    case Phase::kBeginning:  // no commit of this process can come now
      CheckWatchLocked();
      break;
    case Phase::kInTransaction:  // nobody can commit now
      break;
  }
  return std::exchange(changed_, false);
}

Status BatchWriter::Begin(sqlite3* db) {
  {
    std::lock_guard lock(version_mu_);
    phase_ = Phase::kBeginning;
    // The mark the readers measure by while the begin waits; a change before it was
    // already told by conn_.
    bool told = changed_;
    CheckWatchLocked();
    changed_ = told;
  }
  // Not under version_mu_: the begin may wait for another process's write lock.
  Status begin = ExecDirect(db, "BEGIN IMMEDIATE");
  std::lock_guard lock(version_mu_);
  if (!begin) {
    phase_ = Phase::kIdle;
    return begin;
  }
  // Inside the write lock: what changed before it is someone else's.
  CheckVersionLocked();
  phase_ = Phase::kInTransaction;
  return Ok();
}

Status BatchWriter::Commit(sqlite3* db) {
  std::lock_guard lock(version_mu_);
  Status commit = ExecDirect(db, "COMMIT");
  if (!commit && sqlite3_get_autocommit(db) == 0) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  phase_ = Phase::kIdle;
  return commit;
}

void BatchWriter::RunBatch(std::deque<Job*>& batch) {
  auto fail_all = [](auto& jobs, const Error& cause) {
    for (Job* job : jobs) job->outcome = Error::Wrap(job->write_step, cause);
  };
  {
    std::lock_guard lock(version_mu_);
    if (Status open = OpenLocked(); !open) {
      for (Job* job : batch) job->outcome = Error::Wrap(job->connect_step, open.error());
      return;
    }
  }
  // conn_ stays until Stop, which waits for this batch.
  const Handle conn = conn_->get();
  sqlite3* db = conn;
  auto ended = [&] {  // SQLite ended the transaction on its own
    std::lock_guard lock(version_mu_);
    phase_ = Phase::kIdle;
  };

  // The earliest caller's time bounds the wait for the turn and for SQLite's lock.
  auto deadline = batch.front()->deadline;
  for (Job* job : batch) deadline = std::min(deadline, job->deadline);
  auto turn = WriterTurn::TakeUntil(db, deadline);
  if (!turn) return fail_all(batch, turn.error());

  // Operations that ran without error and wait for the commit.
  std::vector<Job*> pending;
  pending.reserve(batch.size());
  for (size_t i = 0; i < batch.size(); ++i) {
    Job* job = batch[i];
    if (sqlite3_get_autocommit(db) != 0) {
      if (Status begin = Begin(db); !begin) {
        std::deque<Job*> rest(batch.begin() + static_cast<std::ptrdiff_t>(i), batch.end());
        fail_all(rest, begin.error());
        break;
      }
    }
    // Each operation in a savepoint of its own: one that fails half-way takes back what it
    // wrote, and only that.
    if (Status sp = ExecDirect(db, "SAVEPOINT op"); !sp) {
      job->outcome = Error::Wrap(job->write_step, sp.error());
      continue;
    }
    Status s = RunOp(*job->op, conn);
    if (sqlite3_get_autocommit(db) != 0) {
      // A failure (a full disk, an I/O error) made SQLite roll the whole transaction back:
      // the writes of the operations before this one are gone with it.
      ended();
      Error cause = LastError(db, sqlite3_errcode(db));
      fail_all(pending, cause);
      pending.clear();
      if (s) s = Error::Wrap(job->write_step, cause);
    } else if (s) {
      if (Status released = ExecDirect(db, "RELEASE op"); !released) {
        s = Error::Wrap(job->write_step, released.error());
      }
    }
    if (!s && sqlite3_get_autocommit(db) == 0 &&
        sqlite3_exec(db, "ROLLBACK TO op; RELEASE op", nullptr, nullptr, nullptr) != SQLITE_OK) {
      // The operation's writes could not be taken back alone: nothing of this transaction
      // is kept.
      Error cause = LastError(db, sqlite3_errcode(db));
      if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      ended();
      fail_all(pending, cause);
      pending.clear();
    }
    if (s) {
      pending.push_back(job);
    } else {
      job->outcome = std::move(s);
    }
  }
  if (sqlite3_get_autocommit(db) != 0) return ended();
  if (Status commit = Commit(db); !commit) fail_all(pending, commit.error());
}

}  // namespace ferlavo::sqlite
