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

bool BatchWriter::ChangedElsewhere() {
  std::lock_guard lock(version_mu_);
  if (closed_) return true;
  // While the writer waits for SQLite's write lock its connection is busy for up to the busy
  // timeout; asking it then would make every cached read wait as long. Not knowing, the
  // answer is "changed", and the mark stays for the next question.
  if (beginning_) return true;
  if (!in_transaction_) {
    if (!OpenLocked()) return true;
    CheckVersionLocked();
  }
  return std::exchange(changed_, false);
}

Status BatchWriter::Begin(sqlite3* db) {
  // Not under version_mu_: the begin may wait for another process's write lock, and the
  // version checks of the readers must not wait with it.
  {
    std::lock_guard lock(version_mu_);
    beginning_ = true;
  }
  Status begin = ExecDirect(db, "BEGIN IMMEDIATE");
  std::lock_guard lock(version_mu_);
  beginning_ = false;
  if (!begin) return begin;
  // Inside the write lock: what changed before it is someone else's.
  CheckVersionLocked();
  in_transaction_ = true;
  return Ok();
}

Status BatchWriter::Commit(sqlite3* db) {
  std::lock_guard lock(version_mu_);
  Status commit = ExecDirect(db, "COMMIT");
  if (!commit && sqlite3_get_autocommit(db) == 0) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  in_transaction_ = false;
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
    in_transaction_ = false;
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
