#include <future>
#include <string_view>
#include <system_error>
#include <unordered_map>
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

// Oldest first; of two logs in the same second the one written first.
constexpr std::string_view kProgressLogs =
    "SELECT session_id, exercise_name, weight_kg, reps, note, logged_at, substr(logged_at, 1, 10) "
    "FROM session_logs "
    "WHERE exercise_id = ? ORDER BY logged_at, id";

struct ProgressRow {
  int64_t SessionID = 0;
  std::string ExerciseName;
  double WeightKg = 0;
  int64_t Reps = 0;
  std::string Note;
  Time LoggedAt;
  std::string Day;  // YYYY-MM-DD of logged_at
};

Status ScanProgressRow(const sqlite::Statement& stmt, ProgressRow& r) {
  return stmt.Scan(r.SessionID, r.ExerciseName, r.WeightKg, r.Reps, r.Note, r.LoggedAt, r.Day);
}

constexpr int64_t kRepMaxes = 12;

ProgressSet SetOf(const ProgressRow& r) { return {r.WeightKg, r.Reps, r.LoggedAt, r.SessionID}; }

// The records over the working sets, oldest first, so that a tie keeps the first time.
void AddToRecords(ExerciseProgress& p, const ProgressRow& r) {
  if (r.Reps > 0 && (!p.Heaviest || r.WeightKg > p.Heaviest->WeightKg)) p.Heaviest = SetOf(r);
  double e = Estimate1RM(r.WeightKg, r.Reps);
  if (e > 0 && (!p.Best1RM || e > p.Best1RMKg)) {
    p.Best1RM = SetOf(r);
    p.Best1RMKg = e;
  }
  // Of two sets with as many repetitions the heavier is the better one.
  if (!p.MostReps || r.Reps > p.MostReps->Reps ||
      (r.Reps == p.MostReps->Reps && r.WeightKg > p.MostReps->WeightKg)) {
    p.MostReps = SetOf(r);
  }
  for (int64_t reps = 1; reps <= std::min(r.Reps, kRepMaxes); ++reps) {
    auto& best = p.RepMaxes[static_cast<size_t>(reps - 1)].Best;
    if (!best || r.WeightKg > best->WeightKg) best = SetOf(r);
  }
}

void AddToPoint(ProgressPoint& point, const ProgressRow& r) {
  if (point.Sets == 0) point.Date = r.LoggedAt;
  if (r.Reps > 0 && r.WeightKg > point.TopWeightKg) {
    point.TopWeightKg = r.WeightKg;
    point.TopReps = r.Reps;
  }
  double e = Estimate1RM(r.WeightKg, r.Reps);
  if (e > point.Best1RMKg) {
    point.Best1RMKg = e;
    point.BestWeightKg = r.WeightKg;
    point.BestReps = r.Reps;
  }
  point.VolumeKg += r.WeightKg * static_cast<double>(r.Reps);
  ++point.Sets;
}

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

double Estimate1RM(double weightKg, int64_t reps) {
  if (reps <= 0 || weightKg <= 0) return 0;
  if (reps == 1) return weightKg;
  return weightKg * (1 + static_cast<double>(reps) / 30);
}

bool IsWarmup(std::string_view note) {
  size_t start = note.find_first_not_of(" \t\n\r\f\v");
  if (start == std::string_view::npos) return false;
  return note.substr(start).starts_with("Aufwärmsatz");
}

Result<ExerciseProgress> Store::GetExerciseProgress(int64_t exerciseID, std::string_view fromDay) {
  auto rows = QueryAll(db_, "Fortschritt abfragen", kProgressLogs, ScanProgressRow, exerciseID);
  if (!rows) return rows.error();
  ExerciseProgress p;
  p.ExerciseID = exerciseID;
  p.RepMaxes.resize(kRepMaxes);
  for (int64_t reps = 1; reps <= kRepMaxes; ++reps) p.RepMaxes[reps - 1].Reps = reps;
  std::unordered_map<int64_t, size_t> point_of;  // session id to its index in Points
  std::unordered_map<int64_t, bool> seen;        // sessions with any set
  std::vector<std::string> first_day;            // of each point
  for (const ProgressRow& r : *rows) {
    ++p.TotalSets;
    p.ExerciseName = r.ExerciseName;
    seen.emplace(r.SessionID, true);
    if (IsWarmup(r.Note)) {
      ++p.WarmupSets;
      continue;
    }
    auto [at, fresh] = point_of.emplace(r.SessionID, p.Points.size());
    if (fresh) {
      p.Points.emplace_back();
      p.Points.back().SessionID = r.SessionID;
      first_day.push_back(r.Day);
    }
    AddToPoint(p.Points[at->second], r);
    AddToRecords(p, r);
  }
  p.Sessions = static_cast<int64_t>(seen.size());
  for (const ProgressPoint& point : p.Points) {
    if (!p.BestVolume || point.VolumeKg > p.BestVolume->VolumeKg) p.BestVolume = point;
  }
  // Oldest first: the points from `fromDay` on are the last ones.
  size_t keep_from = 0;
  while (keep_from < p.Points.size() && first_day[keep_from] < fromDay) ++keep_from;
  p.Points.erase(p.Points.begin(), p.Points.begin() + static_cast<std::ptrdiff_t>(keep_from));
  return p;
}

}  // namespace ferlavo::store
