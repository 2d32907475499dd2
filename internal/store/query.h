#pragma once

// The store's one way to run a statement: borrow a connection (or use the one a transaction
// holds), prepare and bind, step, read each row with its record's scan. Every failure on
// the way comes back wrapped in the caller's step, written once at the call.
//
// `db` is the pool, or a connection handle an operation already holds. The statement is
// done before the helper returns (finalized, or reset and unbound when the connection keeps
// it prepared), so a write that follows on the same connection never waits behind a read
// left open.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/model/exercise.h"
#include "internal/model/session_log.h"
#include "internal/model/training_set.h"
#include "internal/store/store.h"
#include "platform/errors/error.h"
#include "platform/sqlite/sqlite.h"

namespace ferlavo::store {

// Reads the current row into a record.
template <class T>
using ScanFn = Status (*)(const sqlite::Statement&, T&);

// A record of one column.
template <class T>
Status ScanValue(const sqlite::Statement& stmt, T& value) {
  return stmt.Scan(value);
}

// The one scan of each record, in the column order every query of it selects.
// Exercises: id, name, description, muscle_group, weight_step_kg, created_at, updated_at,
// deleted_at.
inline Status ScanExercise(const sqlite::Statement& stmt, model::Exercise& e) {
  return stmt.Scan(e.ID, e.Name, e.Description, e.MuscleGroup, e.WeightStepKg, e.CreatedAt,
                   e.UpdatedAt, e.DeletedAt);
}
// Sets (without their exercises): id, name, created_at, deleted_at.
inline Status ScanSet(const sqlite::Statement& stmt, model::TrainingSet& s) {
  return stmt.Scan(s.ID, s.Name, s.CreatedAt, s.DeletedAt);
}
// Sessions (without their logs): id, set_id, the set's name, started_at, ended_at, note.
inline Status ScanSession(const sqlite::Statement& stmt, model::Session& s) {
  return stmt.Scan(s.ID, s.SetID, s.SetName, s.StartedAt, s.EndedAt, s.Note);
}
// Logs: id, session_id, exercise_id, exercise_name, set_number, weight_kg, reps, note,
// logged_at.
inline Status ScanLog(const sqlite::Statement& stmt, model::SessionLog& l) {
  return stmt.Scan(l.ID, l.SessionID, l.ExerciseID, l.ExerciseName, l.SetNumber, l.WeightKg, l.Reps,
                   l.Note, l.LoggedAt);
}

// "<noun> <id> existiert nicht", the error the handlers answer with 400.
inline Error NotFound(std::string_view noun, int64_t id) {
  return Error(std::string(noun) + " " + std::to_string(id) + " " + std::string(kNotFound));
}

template <class Db>
concept Connection = !std::is_same_v<std::remove_cvref_t<Db>, sqlite::Pool>;

// The first row of `sql`, or an empty optional when there is none.
template <class T, Connection Db, class... A>
Result<std::optional<T>> QueryOne(Db db, std::string_view step, std::string_view sql,
                                  ScanFn<T> scan, const A&... args) {
  auto stmt = sqlite::Statement::Prepare(db, sql, args...);
  if (!stmt) return Error::Wrap(step, stmt.error());
  auto row = stmt->Step();
  if (!row) return Error::Wrap(step, row.error());
  if (!*row) return std::optional<T>();
  T record{};
  if (Status s = scan(*stmt, record); !s) return Error::Wrap(step, s.error());
  return std::optional<T>(std::move(record));
}

// Every row of `sql`, in its order; none gives an empty vector.
template <class T, Connection Db, class... A>
Result<std::vector<T>> QueryAll(Db db, std::string_view step, std::string_view sql, ScanFn<T> scan,
                                const A&... args) {
  auto stmt = sqlite::Statement::Prepare(db, sql, args...);
  if (!stmt) return Error::Wrap(step, stmt.error());
  std::vector<T> records;
  while (true) {
    auto row = stmt->Step();
    if (!row) return Error::Wrap(step, row.error());
    if (!*row) break;
    T record{};
    if (Status s = scan(*stmt, record); !s) return Error::Wrap(step, s.error());
    records.push_back(std::move(record));
  }
  return records;
}

// Runs a statement without rows; what `read` takes from it once it is done.
template <Connection Db, class... A>
Result<int64_t> ExecRead(Db db, std::string_view step, std::string_view sql,
                         int64_t (sqlite::Statement::*read)() const, const A&... args) {
  auto stmt = sqlite::Statement::Prepare(db, sql, args...);
  if (!stmt) return Error::Wrap(step, stmt.error());
  if (Status s = stmt->Exec(); !s) return Error::Wrap(step, s.error());
  return ((*stmt).*read)();
}

// Runs a statement without rows; the number of rows it changed (a matched row counts even
// when its values stay the same).
template <Connection Db, class... A>
Result<int64_t> ExecChanges(Db db, std::string_view step, std::string_view sql, const A&... args) {
  return ExecRead(db, step, sql, &sqlite::Statement::Changes, args...);
}

// Runs an insert; the new row's id, taken on the inserting connection so that a concurrent
// insert cannot hand over its key.
template <Connection Db, class... A>
Result<int64_t> ExecInsert(Db db, std::string_view step, std::string_view sql, const A&... args) {
  return ExecRead(db, step, sql, &sqlite::Statement::LastInsertRowId, args...);
}

// Keeps what a read inside an operation found in `out`, for after the operation; the read's
// error when it failed.
template <class T>
Status Keep(Result<T> read, T& out) {
  if (!read) return read.error();
  out = std::move(*read);
  return Ok();
}

// A soft delete of the live row `id`: Error::NoRows when no live row has it.
template <Connection Db>
Status SoftDelete(Db db, std::string_view step, std::string_view sql, int64_t id) {
  auto changed = ExecChanges(db, step, sql, id);
  if (!changed) return changed.error();
  if (*changed == 0) return Error::NoRows();
  return Ok();
}

// The same on a connection borrowed from the pool for this one statement; a failure to
// borrow belongs to the step as well.
template <class Run>
auto OnBorrowed(sqlite::Pool& pool, std::string_view step, Run run)
    -> decltype(run(std::declval<sqlite::Handle>())) {
  auto conn = pool.Acquire();
  if (!conn) return Error::Wrap(step, conn.error());
  return run(conn->get());
}

template <class T, class... A>
Result<std::optional<T>> QueryOne(sqlite::Pool& pool, std::string_view step, std::string_view sql,
                                  ScanFn<T> scan, const A&... args) {
  return OnBorrowed(pool, step,
                    [&](sqlite::Handle c) { return QueryOne<T>(c, step, sql, scan, args...); });
}

template <class T, class... A>
Result<std::vector<T>> QueryAll(sqlite::Pool& pool, std::string_view step, std::string_view sql,
                                ScanFn<T> scan, const A&... args) {
  return OnBorrowed(pool, step,
                    [&](sqlite::Handle c) { return QueryAll<T>(c, step, sql, scan, args...); });
}

template <class... A>
Result<int64_t> ExecChanges(sqlite::Pool& pool, std::string_view step, std::string_view sql,
                            const A&... args) {
  return OnBorrowed(pool, step,
                    [&](sqlite::Handle c) { return ExecChanges(c, step, sql, args...); });
}

template <class... A>
Result<int64_t> ExecInsert(sqlite::Pool& pool, std::string_view step, std::string_view sql,
                           const A&... args) {
  return OnBorrowed(pool, step,
                    [&](sqlite::Handle c) { return ExecInsert(c, step, sql, args...); });
}

}  // namespace ferlavo::store
