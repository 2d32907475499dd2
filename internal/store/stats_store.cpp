#include <string_view>
#include <utility>
#include <vector>

#include "internal/store/store.h"

namespace ferlavo::store {

namespace {

constexpr std::string_view kTotals =
    "SELECT (SELECT COUNT(*) FROM sessions WHERE ended_at IS NOT NULL), "
    "(SELECT COALESCE(SUM(weight_kg * reps), 0) FROM session_logs), "
    "(SELECT COUNT(*) FROM sessions WHERE ended_at IS NOT NULL AND "
    "started_at >= date('now', '-7 days'))";
// MAX over logged_at has no declared type, so last_trained arrives as the stored text.
constexpr std::string_view kExerciseStats =
    "SELECT sl.exercise_id, sl.exercise_name, MAX(sl.weight_kg) as max_weight_kg, "
    "SUM(sl.weight_kg * sl.reps) as total_volume_kg, COUNT(*) as total_sets, "
    "MAX(sl.logged_at) as last_trained FROM session_logs sl GROUP BY sl.exercise_id "
    "ORDER BY last_trained DESC";
constexpr std::string_view kHistory =
    "SELECT id, session_id, exercise_id, exercise_name, set_number, weight_kg, reps, note, "
    "logged_at FROM session_logs WHERE exercise_id = ? ORDER BY logged_at DESC LIMIT ?";

Status ReadTotals(sqlite::PooledConn& conn, StatsOverview& o) {
  auto stmt = sqlite::Statement::Prepare(conn.get(), kTotals);
  if (!stmt) return stmt.error();
  auto row = stmt->Step();
  if (!row) return row.error();
  if (!*row) return Error::NoRows();
  return stmt->Scan(o.TotalSessions, o.TotalVolumeKg, o.SessionsThisWeek);
}

}  // namespace

Result<StatsOverview> Store::GetStatsOverview() {
  auto conn = db_.Acquire();
  if (!conn) return Error::Wrap("Übersicht abfragen", conn.error());
  StatsOverview overview;
  if (Status s = ReadTotals(*conn, overview); !s)
    return Error::Wrap("Übersicht abfragen", s.error());

  auto stmt = sqlite::Statement::Prepare(conn->get(), kExerciseStats);
  if (!stmt) return Error::Wrap("Übungs-Stats abfragen", stmt.error());
  while (true) {
    auto row = stmt->Step();
    if (!row) return row.error();  // the iteration's own error, as it came
    if (!*row) break;
    model::ExerciseStats e;
    if (Status s = stmt->Scan(e.ExerciseID, e.ExerciseName, e.MaxWeightKg, e.TotalVolumeKg,
                              e.TotalSets, e.LastTrained);
        !s) {
      return Error::Wrap("Übungs-Stats scannen", s.error());
    }
    overview.Exercises.push_back(std::move(e));
  }
  return overview;
}

Result<std::vector<model::SessionLog>> Store::GetExerciseHistory(int64_t exerciseID,
                                                                 int64_t limit) {
  auto conn = db_.Acquire();
  if (!conn) return Error::Wrap("Übungshistorie abfragen", conn.error());
  auto stmt = sqlite::Statement::Prepare(conn->get(), kHistory);
  if (!stmt) return Error::Wrap("Übungshistorie abfragen", stmt.error());
  if (Status b = stmt->Bind(exerciseID, limit); !b) {
    return Error::Wrap("Übungshistorie abfragen", b.error());
  }
  std::vector<model::SessionLog> logs;
  while (true) {
    auto row = stmt->Step();
    if (!row) return row.error();
    if (!*row) break;
    model::SessionLog l;
    if (Status s = stmt->Scan(l.ID, l.SessionID, l.ExerciseID, l.ExerciseName, l.SetNumber,
                              l.WeightKg, l.Reps, l.Note, l.LoggedAt);
        !s) {
      return Error::Wrap("Log scannen", s.error());
    }
    logs.push_back(std::move(l));
  }
  return logs;
}

}  // namespace ferlavo::store
