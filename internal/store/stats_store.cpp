#include <future>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "internal/store/query.h"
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

Status ScanTotals(const sqlite::Statement& stmt, StatsOverview& o) {
  return stmt.Scan(o.TotalSessions, o.TotalVolumeKg, o.SessionsThisWeek);
}

Status ScanExerciseStats(const sqlite::Statement& stmt, model::ExerciseStats& e) {
  return stmt.Scan(e.ExerciseID, e.ExerciseName, e.MaxWeightKg, e.TotalVolumeKg, e.TotalSets,
                   e.LastTrained);
}

}  // namespace

// The two statements share nothing and are the slowest reads of any route: the totals run
// on a second thread and connection while this one reads the per-exercise lines. Without a
// transaction either way, so a set logged meanwhile may show in one and not the other.
Result<StatsOverview> Store::GetStatsOverview() {
  auto read_totals = [this] { return QueryOne(db_, "Übersicht abfragen", kTotals, ScanTotals); };
  std::future<Result<std::optional<StatsOverview>>> beside;
  try {
    beside = std::async(std::launch::async, read_totals);
  } catch (const std::system_error&) {
    // No thread to be had: one after the other, then.
  }
  auto exercises = QueryAll(db_, "Übungs-Stats abfragen", kExerciseStats, ScanExerciseStats);
  auto totals = beside.valid() ? beside.get() : read_totals();
  if (!totals) return totals.error();
  // The totals query yields one row whatever the tables hold.
  if (!*totals) return Error::Wrap("Übersicht abfragen", Error::NoRows());
  if (!exercises) return exercises.error();
  StatsOverview overview = std::move(**totals);
  overview.Exercises = std::move(*exercises);
  return overview;
}

Result<std::vector<model::SessionLog>> Store::GetExerciseHistory(int64_t exerciseID,
                                                                 int64_t limit) {
  return QueryAll(db_, "Übungshistorie abfragen", kHistory, ScanLog, exerciseID, limit);
}

}  // namespace ferlavo::store
