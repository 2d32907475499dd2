/*
 * Starts, lists and ends training sessions and keeps the sets logged in them. Each write runs as a
 * lambda inside writer_.Run and hands its result out through a captured local, which is read only
 * once Run has succeeded. Then the cached answers the write touched are dropped, and the caller
 * gets the record or a status. Changes to logs first pass the open check on the writer's own
 * connection, so an ended session refuses them. Reads outside a write borrow a connection from the
 * pool.
 */
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "internal/store/query.h"
#include "internal/store/store.h"

namespace ferlavo::store {

namespace {

// A deleted set gives no row here, so no new session can start on it. The joins below leave
// deleted_at out, so sessions of a set deleted later still show its name.
constexpr std::string_view kCheckSet =
    "SELECT name FROM training_sets WHERE id = ? AND deleted_at IS NULL";
constexpr std::string_view kInsertSession = "INSERT INTO sessions (set_id) VALUES (?)";
// Same columns in the same order as kListSessions, because ScanSession reads the rows of both.
constexpr std::string_view kGetSession =
    "SELECT s.id, s.set_id, ts.name, s.started_at, s.ended_at, s.note FROM sessions s "
    "JOIN training_sets ts ON ts.id = s.set_id WHERE s.id = ?";
constexpr std::string_view kListSessions =
    "SELECT s.id, s.set_id, ts.name, s.started_at, s.ended_at, s.note FROM sessions s "
    "JOIN training_sets ts ON ts.id = s.set_id ORDER BY s.started_at DESC LIMIT ? OFFSET ?";
// The test for NULL lets a session end only once: a second call changes no row and leaves the
// first end time and note in place.
constexpr std::string_view kEndSession =
    "UPDATE sessions SET ended_at = CURRENT_TIMESTAMP, note = ? WHERE id = ? AND ended_at IS "
    "NULL";
constexpr std::string_view kCheckSessionOpen = "SELECT ended_at FROM sessions WHERE id = ?";
constexpr std::string_view kSessionLogs =
    "SELECT id, session_id, exercise_id, exercise_name, set_number, weight_kg, reps, note, "
    "logged_at FROM session_logs WHERE session_id = ? ORDER BY exercise_id, set_number";
constexpr std::string_view kExerciseName =
    "SELECT name FROM exercises WHERE id = ? AND deleted_at IS NULL";
constexpr std::string_view kInsertLog =
    "INSERT INTO session_logs (session_id, exercise_id, exercise_name, set_number, weight_kg, "
    "reps, note) VALUES (?, ?, ?, ?, ?, ?, ?)";
// Asking for both ids makes a log of another session count as missing.
constexpr std::string_view kLogExists =
    "SELECT EXISTS(SELECT 1 FROM session_logs WHERE id = ? AND session_id = ?)";
// UpdateLog puts at least one assignment between these two parts. The suffix names the log alone,
// since kLogExists has already tied it to the session.
constexpr std::string_view kUpdateLogPrefix = "UPDATE session_logs SET ";
constexpr std::string_view kUpdateLogSuffix = " WHERE id = ?";
constexpr std::string_view kDeleteLog = "DELETE FROM session_logs WHERE id = ? AND session_id = ?";
constexpr std::string_view kLogExercise =
    "SELECT exercise_id FROM session_logs WHERE id = ? AND session_id = ?";
constexpr std::string_view kLastLog =
    "SELECT weight_kg, reps FROM session_logs WHERE exercise_id = ? ORDER BY logged_at DESC "
    "LIMIT 1";
constexpr std::string_view kGetLog =
    "SELECT id, session_id, exercise_id, exercise_name, set_number, weight_kg, reps, note, "
    "logged_at FROM session_logs WHERE id = ?";

Status ScanLastLog(const sqlite::Statement& stmt, model::LastLogResponse& last) {
  return stmt.Scan(last.WeightKg, last.Reps);
}

// One argument of the assembled update statement.
using UpdateArg = std::variant<double, int64_t, std::string>;

// SQLite numbers its parameters from 1, so the index goes up before each bind. For a new weight of
// 80 and a new note on log 7, parameter 1 is 80.0, 2 the note and 3 the id 7. The first bind that
// fails ends the loop.
Status BindUpdateArgs(sqlite::Statement& stmt, const std::vector<UpdateArg>& args) {
  int index = 0;
  for (const UpdateArg& arg : args) {
    ++index;
    Status s = std::visit([&](const auto& v) { return stmt.BindAt(index, v); }, arg);
    if (!s) return s;
  }
  return Ok();
}

}  // namespace

Result<std::optional<model::Session>> Store::CreateSession(int64_t setID) {
  int64_t id = 0;
  Status s = writer_.Run("Set prüfen", "Session erstellen", [&](sqlite::Handle conn) -> Status {
    auto set = QueryOne(conn, "Set prüfen", kCheckSet, ScanValue<std::string>, setID);
    if (!set) return set.error();
    if (!*set) return NotFound("Set", setID);
    auto inserted = ExecInsert(conn, "Session erstellen", kInsertSession, setID);
    if (!inserted) return inserted.error();
    id = *inserted;
    return Ok();
  });
  if (!s) return s.error();
  // An open session counts nowhere in the overview. Its id may have been asked for before.
  cache_.Invalidate({ReadTag::Session(id), ReadTag::Sessions()});
  // The read-back may use a pooled connection, because Run returns only after the commit.
  return GetSession(id);
}

Result<std::optional<model::Session>> Store::GetSession(int64_t id) {
  auto conn = db_.Acquire();
  if (!conn) return Error::Wrap("Session abfragen", conn.error());
  auto session = QueryOne(conn->get(), "Session abfragen", kGetSession, ScanSession, id);
  // A failed query and a missing session both leave here as they are; only a session that was
  // found gets its logs.
  if (!session || !*session) return session;
  auto logs = getSessionLogs(conn->get(), id);
  if (!logs) return logs.error();
  (*session)->Logs = std::move(*logs);
  return session;
}

// Pages run from the newest start: limit 20 with offset 40 gives the 41st to the 60th session. No
// logs are loaded for them, unlike in GetSession.
Result<std::vector<model::Session>> Store::ListSessions(int64_t limit, int64_t offset) {
  return QueryAll(db_, "Sessions abfragen", kListSessions, ScanSession, limit, offset);
}

Result<std::optional<model::Session>> Store::EndSession(int64_t id, std::string_view note) {
  int64_t changed = 0;
  Status s = writer_.Run("Session beenden", "Session beenden", [&](sqlite::Handle conn) -> Status {
    // The note is bound before the id, as the placeholders stand in kEndSession.
    auto n = ExecChanges(conn, "Session beenden", kEndSession, note, id);
    if (!n) return n.error();
    changed = *n;
    return Ok();
  });
  if (!s) return s.error();
  // Missing and already ended sessions are not told apart.
  if (changed == 0) return std::optional<model::Session>();
  // The overview goes too, unlike in CreateSession, because its totals count ended sessions.
  cache_.Invalidate({ReadTag::Session(id), ReadTag::Sessions(), ReadTag::Overview()});
  return GetSession(id);
}

Status Store::checkSessionOpen(int64_t sessionID) {
  auto conn = db_.Acquire();
  if (!conn) return Error::Wrap("Session prüfen", conn.error());
  return checkSessionOpen(conn->get(), sessionID);
}

Status Store::checkSessionOpen(sqlite::Handle conn, int64_t sessionID) {
  // Three layers come back: the Result holds a failed query, the outer optional is empty when no
  // such session exists, and the inner one is empty while ended_at is NULL, which means open.
  auto ended = QueryOne(conn, "Session prüfen", kCheckSessionOpen,
                        ScanValue<std::optional<std::string>>, sessionID);
  if (!ended) return ended.error();
  if (!*ended) return NotFound("Session", sessionID);
  if (**ended) return Error(std::string(kSessionClosed) + ": Session ist bereits beendet");
  return Ok();
}

Result<std::vector<model::SessionLog>> Store::getSessionLogs(int64_t sessionID) {
  return QueryAll(db_, "Logs abfragen", kSessionLogs, ScanLog, sessionID);
}

Result<std::vector<model::SessionLog>> Store::getSessionLogs(sqlite::Handle conn,
                                                             int64_t sessionID) {
  return QueryAll(conn, "Logs abfragen", kSessionLogs, ScanLog, sessionID);
}

// The open check, the lookup of the name the log copies, the insert and the read-back run
// one after the other on the writer's connection, each statement done before the next
// starts, and the answer waits for the commit. No more is needed: the unique key on the set
// number stops two creates of one set at once, and a session ended between the check and
// the insert takes this one set as if it had come a moment earlier.
Result<std::optional<model::SessionLog>> Store::CreateLog(int64_t sessionID,
                                                          const model::CreateLogRequest& req) {
  std::optional<model::SessionLog> created;
  Status s = writer_.Run("Session prüfen", "Log erstellen", [&](sqlite::Handle conn) -> Status {
    if (Status open = checkSessionOpen(conn, sessionID); !open) return open;
    auto name =
        QueryOne(conn, "Übung abfragen", kExerciseName, ScanValue<std::string>, req.ExerciseID);
    if (!name) return name.error();
    if (!*name) return NotFound("Übung", req.ExerciseID);
    // The log stores the exercise's name as it is now, and later reads take it from the log.
    auto inserted = ExecInsert(conn, "Log erstellen", kInsertLog, sessionID, req.ExerciseID, **name,
                               req.SetNumber, req.WeightKg, req.Reps, req.Note);
    // The duplicate is recognised by SQLite's message text, so this test must come before the
    // general error return below.
    if (!inserted && inserted.error().Contains("UNIQUE constraint")) {
      return Error(std::string(kUniqueViolation) + ": Satz " + std::to_string(req.SetNumber) +
                   " für diese Übung existiert bereits");
    }
    if (!inserted) return inserted.error();
    // Reading on the writer's connection sees the new row before its commit, which a pooled
    // connection would not.
    return Keep(getLog(conn, *inserted), created);
  });
  if (!s) return s.error();
  if (created) {
    // The session list keeps its cached answer, since kListSessions reads nothing from
    // session_logs.
    cache_.Invalidate(
        {ReadTag::Exercise(req.ExerciseID), ReadTag::Session(sessionID), ReadTag::Overview()});
  }
  return created;
}

Result<std::optional<model::SessionLog>> Store::UpdateLog(int64_t sessionID, int64_t logID,
                                                          const model::UpdateLogRequest& req) {
  std::optional<model::SessionLog> updated;
  Status s = writer_.Run("Session prüfen", "Log aktualisieren", [&](sqlite::Handle conn) -> Status {
    if (Status open = checkSessionOpen(conn, sessionID); !open) return open;
    auto found = QueryOne(conn, "Log prüfen", kLogExists, ScanValue<bool>, logID, sessionID);
    if (!found) return found.error();
    // Ending without an error leaves `updated` empty, which tells the caller that this session has
    // no such log.
    if (!found->value_or(false)) return Ok();

    // Only these fixed fragments reach the SQL text; every client value is bound.
    std::string updates;
    std::vector<UpdateArg> args;
    // Adds a fragment and its value together, so that placeholders and arguments stay in step. A
    // weight of 82.5 and 5 repetitions give "weight_kg = ?, reps = ?" with 82.5 and 5.
    auto add = [&](std::string_view fragment, UpdateArg arg) {
      if (!updates.empty()) updates += ", ";
      updates += fragment;
      args.push_back(std::move(arg));
    };
    if (req.WeightKg) add("weight_kg = ?", *req.WeightKg);
    if (req.Reps) add("reps = ?", *req.Reps);
    if (req.Note) add("note = ?", *req.Note);

    // Without a field to change, SET would have nothing after it and the SQL would not parse; the
    // log is then just read back.
    if (!updates.empty()) {
      // The id goes last because its placeholder stands in the suffix, behind all assignments.
      args.emplace_back(logID);
      std::string sql = std::string(kUpdateLogPrefix) + updates + std::string(kUpdateLogSuffix);
      auto stmt = sqlite::Statement::Prepare(conn, sql);
      // Prepare, bind and execute each run only if the step before worked, and the first error is
      // wrapped once below.
      Status u = stmt ? BindUpdateArgs(*stmt, args) : Status(stmt.error());
      if (u) u = stmt->Exec();
      if (!u) return Error::Wrap("Log aktualisieren", u.error());
    }
    return Keep(getLog(conn, logID), updated);
  });
  if (!s) return s.error();
  if (updated) {
    // The request does not name the exercise, so its id comes from the record read back.
    cache_.Invalidate(
        {ReadTag::Exercise(updated->ExerciseID), ReadTag::Session(sessionID), ReadTag::Overview()});
  }
  return updated;
}

Status Store::DeleteLog(int64_t sessionID, int64_t logID) {
  int64_t exerciseID = 0;
  Status s = writer_.Run("Session prüfen", "Log löschen", [&](sqlite::Handle conn) -> Status {
    if (Status open = checkSessionOpen(conn, sessionID); !open) return open;
    // Whose answers the delete changes.
    auto exercise =
        QueryOne(conn, "Log löschen", kLogExercise, ScanValue<int64_t>, logID, sessionID);
    if (!exercise) return exercise.error();
    auto changed = ExecChanges(conn, "Log löschen", kDeleteLog, logID, sessionID);
    if (!changed) return changed.error();
    // Returned as an error, so Run fails and the cache stays untouched for a log that was not
    // there.
    if (*changed == 0) return Error::NoRows();
    exerciseID = exercise->value_or(0);
    return Ok();
  });
  if (!s) return s;
  cache_.Invalidate(
      {ReadTag::Exercise(exerciseID), ReadTag::Session(sessionID), ReadTag::Overview()});
  return Ok();
}

// Looks across all sessions, the open one included; an exercise never logged gives an empty
// optional.
Result<std::optional<model::LastLogResponse>> Store::GetLastLog(int64_t exerciseID) {
  return QueryOne(db_, "Letzten Log abfragen", kLastLog, ScanLastLog, exerciseID);
}

Result<std::optional<model::SessionLog>> Store::getLog(int64_t id) {
  return QueryOne(db_, "Log abfragen", kGetLog, ScanLog, id);
}

// Finds the log by its id alone, so UpdateLog checks the session before it calls this.
Result<std::optional<model::SessionLog>> Store::getLog(sqlite::Handle conn, int64_t id) {
  return QueryOne(conn, "Log abfragen", kGetLog, ScanLog, id);
}

}  // namespace ferlavo::store
