#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "internal/store/store.h"

namespace ferlavo::store {

namespace {

constexpr std::string_view kCheckSet =
    "SELECT name FROM training_sets WHERE id = ? AND deleted_at IS NULL";
constexpr std::string_view kInsertSession = "INSERT INTO sessions (set_id) VALUES (?)";
constexpr std::string_view kGetSession =
    "SELECT s.id, s.set_id, ts.name, s.started_at, s.ended_at, s.note FROM sessions s "
    "JOIN training_sets ts ON ts.id = s.set_id WHERE s.id = ?";
constexpr std::string_view kListSessions =
    "SELECT s.id, s.set_id, ts.name, s.started_at, s.ended_at, s.note FROM sessions s "
    "JOIN training_sets ts ON ts.id = s.set_id ORDER BY s.started_at DESC LIMIT ? OFFSET ?";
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
constexpr std::string_view kLogExists =
    "SELECT EXISTS(SELECT 1 FROM session_logs WHERE id = ? AND session_id = ?)";
constexpr std::string_view kUpdateLogPrefix = "UPDATE session_logs SET ";
constexpr std::string_view kUpdateLogSuffix = " WHERE id = ?";
constexpr std::string_view kDeleteLog = "DELETE FROM session_logs WHERE id = ? AND session_id = ?";
constexpr std::string_view kLastLog =
    "SELECT weight_kg, reps FROM session_logs WHERE exercise_id = ? ORDER BY logged_at DESC "
    "LIMIT 1";
constexpr std::string_view kGetLog =
    "SELECT id, session_id, exercise_id, exercise_name, set_number, weight_kg, reps, note, "
    "logged_at FROM session_logs WHERE id = ?";

Status ScanSession(const sqlite::Statement& stmt, model::Session& s) {
  return stmt.Scan(s.ID, s.SetID, s.SetName, s.StartedAt, s.EndedAt, s.Note);
}

Status ScanLog(const sqlite::Statement& stmt, model::SessionLog& l) {
  return stmt.Scan(l.ID, l.SessionID, l.ExerciseID, l.ExerciseName, l.SetNumber, l.WeightKg, l.Reps,
                   l.Note, l.LoggedAt);
}

// One argument of the assembled update statement.
using UpdateArg = std::variant<double, int64_t, std::string>;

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
  {
    auto conn = db_.Acquire();
    if (!conn) return Error::Wrap("Set prüfen", conn.error());
    {
      // Finalized before the insert: a read left open would make the insert fail at once
      // with "database is locked" instead of waiting when another write came in between.
      auto check = sqlite::Statement::Prepare(conn->get(), kCheckSet, setID);
      if (!check) return Error::Wrap("Set prüfen", check.error());
      auto row = check->Step();
      if (!row) return Error::Wrap("Set prüfen", row.error());
      if (!*row) return Error("Set " + std::to_string(setID) + " existiert nicht");
    }
    auto insert = sqlite::Statement::Prepare(conn->get(), kInsertSession, setID);
    if (!insert) return Error::Wrap("Session erstellen", insert.error());
    if (Status s = insert->Exec(); !s) return Error::Wrap("Session erstellen", s.error());
    id = insert->LastInsertRowId();
  }
  return GetSession(id);
}

Result<std::optional<model::Session>> Store::GetSession(int64_t id) {
  model::Session session;
  auto conn = db_.Acquire();
  if (!conn) return Error::Wrap("Session abfragen", conn.error());
  {
    auto stmt = sqlite::Statement::Prepare(conn->get(), kGetSession, id);
    if (!stmt) return Error::Wrap("Session abfragen", stmt.error());
    auto row = stmt->Step();
    if (!row) return Error::Wrap("Session abfragen", row.error());
    if (!*row) return std::optional<model::Session>();
    if (Status s = ScanSession(*stmt, session); !s) {
      return Error::Wrap("Session abfragen", s.error());
    }
  }
  auto logs = getSessionLogs(conn->get(), id);
  if (!logs) return logs.error();
  session.Logs = std::move(*logs);
  return std::optional<model::Session>(std::move(session));
}

Result<std::vector<model::Session>> Store::ListSessions(int64_t limit, int64_t offset) {
  auto conn = db_.Acquire();
  if (!conn) return Error::Wrap("Sessions abfragen", conn.error());
  auto stmt = sqlite::Statement::Prepare(conn->get(), kListSessions, limit, offset);
  if (!stmt) return Error::Wrap("Sessions abfragen", stmt.error());
  std::vector<model::Session> sessions;
  while (true) {
    auto row = stmt->Step();
    if (!row) return row.error();  // the iteration's own error, as it came
    if (!*row) break;
    model::Session s;
    if (Status sc = ScanSession(*stmt, s); !sc) return Error::Wrap("Session scannen", sc.error());
    sessions.push_back(std::move(s));
  }
  return sessions;
}

Result<std::optional<model::Session>> Store::EndSession(int64_t id, std::string_view note) {
  {
    auto conn = db_.Acquire();
    if (!conn) return Error::Wrap("Session beenden", conn.error());
    auto stmt = sqlite::Statement::Prepare(conn->get(), kEndSession, note, id);
    if (!stmt) return Error::Wrap("Session beenden", stmt.error());
    if (Status s = stmt->Exec(); !s) return Error::Wrap("Session beenden", s.error());
    // Missing and already ended sessions are not told apart.
    if (stmt->Changes() == 0) return std::optional<model::Session>();
  }
  return GetSession(id);
}

Status Store::checkSessionOpen(int64_t sessionID) {
  auto conn = db_.Acquire();
  if (!conn) return Error::Wrap("Session prüfen", conn.error());
  return checkSessionOpen(conn->get(), sessionID);
}

Status Store::checkSessionOpen(sqlite::Handle conn, int64_t sessionID) {
  auto stmt = sqlite::Statement::Prepare(conn, kCheckSessionOpen, sessionID);
  if (!stmt) return Error::Wrap("Session prüfen", stmt.error());
  auto row = stmt->Step();
  if (!row) return Error::Wrap("Session prüfen", row.error());
  if (!*row) return Error("Session " + std::to_string(sessionID) + " existiert nicht");
  std::optional<std::string> endedAt;
  if (Status s = stmt->Scan(endedAt); !s) return Error::Wrap("Session prüfen", s.error());
  if (endedAt) return Error("SESSION_CLOSED: Session ist bereits beendet");
  return Ok();
}

Result<std::vector<model::SessionLog>> Store::getSessionLogs(int64_t sessionID) {
  auto conn = db_.Acquire();
  if (!conn) return Error::Wrap("Logs abfragen", conn.error());
  return getSessionLogs(conn->get(), sessionID);
}

Result<std::vector<model::SessionLog>> Store::getSessionLogs(sqlite::Handle conn,
                                                             int64_t sessionID) {
  auto stmt = sqlite::Statement::Prepare(conn, kSessionLogs, sessionID);
  if (!stmt) return Error::Wrap("Logs abfragen", stmt.error());
  std::vector<model::SessionLog> logs;
  while (true) {
    auto row = stmt->Step();
    if (!row) return row.error();
    if (!*row) break;
    model::SessionLog l;
    if (Status s = ScanLog(*stmt, l); !s) return Error::Wrap("Log scannen", s.error());
    logs.push_back(std::move(l));
  }
  return logs;
}

Result<std::optional<model::SessionLog>> Store::CreateLog(int64_t sessionID,
                                                          const model::CreateLogRequest& req) {
  auto conn = db_.Acquire();
  if (!conn) return Error::Wrap("Session prüfen", conn.error());
  if (Status open = checkSessionOpen(conn->get(), sessionID); !open) return open.error();
  int64_t id = 0;
  {
    std::string name;
    {
      // Finalized before the insert, as in CreateSession.
      auto lookup = sqlite::Statement::Prepare(conn->get(), kExerciseName, req.ExerciseID);
      if (!lookup) return Error::Wrap("Übung abfragen", lookup.error());
      auto row = lookup->Step();
      if (!row) return Error::Wrap("Übung abfragen", row.error());
      if (!*row) return Error("Übung " + std::to_string(req.ExerciseID) + " existiert nicht");
      if (Status s = lookup->Scan(name); !s) return Error::Wrap("Übung abfragen", s.error());
    }
    auto insert = sqlite::Statement::Prepare(conn->get(), kInsertLog, sessionID, req.ExerciseID,
                                             name, req.SetNumber, req.WeightKg, req.Reps, req.Note);
    if (!insert) return Error::Wrap("Log erstellen", insert.error());
    if (Status s = insert->Exec(); !s) {
      // The constraint is the only guard against two creates of the same set at once.
      if (s.error().Contains("UNIQUE constraint")) {
        return Error("UNIQUE_VIOLATION: Satz " + std::to_string(req.SetNumber) +
                     " für diese Übung existiert bereits");
      }
      return Error::Wrap("Log erstellen", s.error());
    }
    id = insert->LastInsertRowId();
  }
  return getLog(conn->get(), id);
}

Result<std::optional<model::SessionLog>> Store::UpdateLog(int64_t sessionID, int64_t logID,
                                                          const model::UpdateLogRequest& req) {
  auto conn = db_.Acquire();
  if (!conn) return Error::Wrap("Session prüfen", conn.error());
  if (Status open = checkSessionOpen(conn->get(), sessionID); !open) return open.error();
  {
    bool found = false;
    {
      // Finalized before the update, as in CreateSession.
      auto exists = sqlite::Statement::Prepare(conn->get(), kLogExists, logID, sessionID);
      if (!exists) return Error::Wrap("Log prüfen", exists.error());
      auto row = exists->Step();
      if (!row) return Error::Wrap("Log prüfen", row.error());
      if (*row) {
        if (Status s = exists->Scan(found); !s) return Error::Wrap("Log prüfen", s.error());
      }
    }
    if (!found) return std::optional<model::SessionLog>();

    // Only these fixed fragments reach the SQL text; every client value is bound.
    std::string updates;
    std::vector<UpdateArg> args;
    auto add = [&](std::string_view fragment, UpdateArg arg) {
      if (!updates.empty()) updates += ", ";
      updates += fragment;
      args.push_back(std::move(arg));
    };
    if (req.WeightKg) add("weight_kg = ?", *req.WeightKg);
    if (req.Reps) add("reps = ?", *req.Reps);
    if (req.Note) add("note = ?", *req.Note);

    if (!updates.empty()) {
      args.emplace_back(logID);
      std::string sql = std::string(kUpdateLogPrefix) + updates + std::string(kUpdateLogSuffix);
      auto stmt = sqlite::Statement::Prepare(conn->get(), sql);
      if (!stmt) return Error::Wrap("Log aktualisieren", stmt.error());
      if (Status b = BindUpdateArgs(*stmt, args); !b) {
        return Error::Wrap("Log aktualisieren", b.error());
      }
      if (Status s = stmt->Exec(); !s) return Error::Wrap("Log aktualisieren", s.error());
    }
  }
  return getLog(conn->get(), logID);
}

Status Store::DeleteLog(int64_t sessionID, int64_t logID) {
  auto conn = db_.Acquire();
  if (!conn) return Error::Wrap("Session prüfen", conn.error());
  if (Status open = checkSessionOpen(conn->get(), sessionID); !open) return open.error();
  auto stmt = sqlite::Statement::Prepare(conn->get(), kDeleteLog, logID, sessionID);
  if (!stmt) return Error::Wrap("Log löschen", stmt.error());
  if (Status s = stmt->Exec(); !s) return Error::Wrap("Log löschen", s.error());
  if (stmt->Changes() == 0) return Error::NoRows();
  return Ok();
}

Result<std::optional<model::LastLogResponse>> Store::GetLastLog(int64_t exerciseID) {
  auto conn = db_.Acquire();
  if (!conn) return Error::Wrap("Letzten Log abfragen", conn.error());
  auto stmt = sqlite::Statement::Prepare(conn->get(), kLastLog, exerciseID);
  if (!stmt) return Error::Wrap("Letzten Log abfragen", stmt.error());
  auto row = stmt->Step();
  if (!row) return Error::Wrap("Letzten Log abfragen", row.error());
  if (!*row) return std::optional<model::LastLogResponse>();
  model::LastLogResponse last;
  if (Status s = stmt->Scan(last.WeightKg, last.Reps); !s) {
    return Error::Wrap("Letzten Log abfragen", s.error());
  }
  return std::optional<model::LastLogResponse>(last);
}

Result<std::optional<model::SessionLog>> Store::getLog(int64_t id) {
  auto conn = db_.Acquire();
  if (!conn) return Error::Wrap("Log abfragen", conn.error());
  return getLog(conn->get(), id);
}

Result<std::optional<model::SessionLog>> Store::getLog(sqlite::Handle conn, int64_t id) {
  auto stmt = sqlite::Statement::Prepare(conn, kGetLog, id);
  if (!stmt) return Error::Wrap("Log abfragen", stmt.error());
  auto row = stmt->Step();
  if (!row) return Error::Wrap("Log abfragen", row.error());
  if (!*row) return std::optional<model::SessionLog>();
  model::SessionLog log;
  if (Status s = ScanLog(*stmt, log); !s) return Error::Wrap("Log abfragen", s.error());
  return std::optional<model::SessionLog>(std::move(log));
}

}  // namespace ferlavo::store
