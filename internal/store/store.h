#pragma once

// The one object through which every SQL statement of the system passes. Safe for any
// number of request threads: a read borrows a pooled connection (or answers from the read
// cache), every write is queued to the batch writer's one connection (see below).
//
// Conventions of every operation:
// - A failed step returns Error::Wrap("<Noun> <verb>", cause), e.g. "Übung abfragen: ...".
// - A single-row read that finds nothing, and an update that matches nothing, return an
//   empty optional and no error; a delete that matches nothing returns Error::NoRows()
//   itself, unwrapped.
// - Lists are never absent: nothing found gives an empty vector.
// - Creates and updates read the record back after writing.
//
// Which way a write takes:
// - Every write a request makes goes through the batch writer (writer_.Run), whatever its
//   size: the operation runs inside a savepoint of its own, so it is all or nothing; it is
//   acknowledged only after its commit; and its commit is told apart from the writes of
//   anyone else (data_version on the writer's connection), so that the read cache keeps the
//   answers the write did not touch. Once Run has returned without error, the operation
//   drops the cached answers it touched (cache_.Invalidate) before it answers.
// - A Transaction on a connection of its own only for a write that would hold up the
//   writer's queue for long: the import. It drops every cached answer.
// - No autocommit statement writes; the migrations run before the store serves anyone.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/model/exercise.h"
#include "internal/model/import.h"
#include "internal/model/session_log.h"
#include "internal/model/training_set.h"
#include "internal/store/checkpointer.h"
#include "internal/store/read_cache.h"
#include "platform/errors/error.h"
#include "platform/json/json.h"
#include "platform/sqlite/batch_writer.h"
#include "platform/sqlite/sqlite.h"

namespace ferlavo::store {

// Markers in the texts of store errors that the handlers answer as the client's mistake.
// Both sides use these names: a typo on one side would turn a 400 into a 500 unnoticed.
// "<Noun> <id> existiert nicht": a referenced row is missing (or deleted).
inline constexpr std::string_view kNotFound = "existiert nicht";
// "SESSION_CLOSED: Session ist bereits beendet": a change to an ended session.
inline constexpr std::string_view kSessionClosed = "SESSION_CLOSED";
// "UNIQUE_VIOLATION: Satz <n> für diese Übung existiert bereits".
inline constexpr std::string_view kUniqueViolation = "UNIQUE_VIOLATION";

// The answer of the statistics overview.
struct StatsOverview {
  int64_t TotalSessions = 0;
  double TotalVolumeKg = 0;
  int64_t SessionsThisWeek = 0;
  std::vector<model::ExerciseStats> Exercises;

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("total_sessions", r.TotalSessions);
    v("total_volume_kg", r.TotalVolumeKg);
    v("sessions_this_week", r.SessionsThisWeek);
    v("exercises", r.Exercises);
  }
};

// One session's point on the progress chart of an exercise, over its working sets.
struct ProgressPoint {
  int64_t SessionID = 0;
  Time Date;               // the session's first working set of the exercise
  double TopWeightKg = 0;  // the heaviest set with at least one repetition
  int64_t TopReps = 0;
  double BestWeightKg = 0;  // the set with the best estimated 1RM
  int64_t BestReps = 0;
  double Best1RMKg = 0;
  double VolumeKg = 0;
  int64_t Sets = 0;

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("session_id", r.SessionID);
    v("date", r.Date);
    v("top_weight_kg", r.TopWeightKg);
    v("top_reps", r.TopReps);
    v("best_weight_kg", r.BestWeightKg);
    v("best_reps", r.BestReps);
    v("best_1rm_kg", r.Best1RMKg);
    v("volume_kg", r.VolumeKg);
    v("sets", r.Sets);
  }
};

// One set that holds a record: weight, repetitions and when.
struct ProgressSet {
  double WeightKg = 0;
  int64_t Reps = 0;
  Time Date;
  int64_t SessionID = 0;

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("weight_kg", r.WeightKg);
    v("reps", r.Reps);
    v("date", r.Date);
    v("session_id", r.SessionID);
  }
};

// The heaviest weight lifted for at least `Reps` repetitions, the first time it was.
struct RepMax {
  int64_t Reps = 0;
  std::optional<ProgressSet> Best;

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("reps", r.Reps);
    v("best", r.Best);
  }
};

// The progress of one exercise without its single sets. Warm-up sets (their note, trimmed,
// starts with "Aufwärmsatz") count in TotalSets only. Points may be those of the latest
// sessions only; the rest is over all of them.
struct ExerciseProgress {
  int64_t ExerciseID = 0;
  std::string ExerciseName;  // as its newest log has it
  int64_t TotalSets = 0;
  int64_t WarmupSets = 0;
  int64_t Sessions = 0;               // sessions with any set of the exercise
  std::vector<ProgressPoint> Points;  // oldest first
  std::vector<RepMax> RepMaxes;       // 1 to 12 repetitions
  std::optional<ProgressSet> Heaviest;
  std::optional<ProgressSet> Best1RM;
  double Best1RMKg = 0;
  std::optional<ProgressSet> MostReps;
  std::optional<ProgressPoint> BestVolume;  // the session with the most volume, the first

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("exercise_id", r.ExerciseID);
    v("exercise_name", r.ExerciseName);
    v("total_sets", r.TotalSets);
    v("warmup_sets", r.WarmupSets);
    v("sessions", r.Sessions);
    v("points", r.Points);
    v("rep_maxes", r.RepMaxes);
    v("heaviest", r.Heaviest);
    v("best_1rm", r.Best1RM);
    v("best_1rm_kg", r.Best1RMKg);
    v("most_reps", r.MostReps);
    v("best_volume", r.BestVolume);
  }
};

// Epley, as the front end estimates: weight × (1 + reps / 30); one repetition is the weight
// itself; nothing without weight or repetitions.
double Estimate1RM(double weightKg, int64_t reps);

// A warm-up set: its note, trimmed, starts with "Aufwärmsatz".
bool IsWarmup(std::string_view note);

// A finished backup: an open file, read from its start, of `size` bytes. Move-only; closes
// the file unless it was handed over with Release.
class BackupFile {
 public:
  BackupFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  BackupFile(BackupFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
  BackupFile& operator=(BackupFile&&) = delete;
  ~BackupFile();

  uint64_t size() const { return size_; }
  // The descriptor, now the caller's to close.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
  uint64_t size_;
};

class Store {
 public:
  // Makes the pool for `path`, opens its first connection (creating the file), makes sure
  // the file and its directory can be written, and starts the background checkpoint.
  // Errors: "Datenbank öffnen: %w", "Datenbank-Verbindung prüfen: %w".
  static Result<std::unique_ptr<Store>> New(const std::string& path);

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Finishes the queued writes, stops the background checkpoint, closes idle connections now and
  // busy ones when they come back; later operations fail. When the last connection closes, SQLite
  // moves the write-ahead log into the file and removes the -wal and -shm files.
  Status Close();

  // A consistent copy of the whole database as one SQLite file (in rollback journal mode, so
  // that it stands alone), taken with SQLite's online backup while writes go on. The copy is
  // made in a file beside the database, not in memory, and handed over open and already
  // removed from the directory, so that it goes when its reader is done or dies.
  // Error: "Sicherung erstellen: %w".
  Result<BackupFile> Backup();

  // Reads every page of the file and checks its structure (PRAGMA quick_check). An error of
  // ErrorKind::kCorrupt names the damage; it takes as long as reading the file, writers go
  // on beside it.
  Status QuickCheck();

  // Ends the long work under way for the stop of the process: a running import fails and is
  // rolled back whole, a backup is abandoned and its file removed, the start-up check ends.
  // Quick operations are not affected. For good: later imports and backups fail too.
  void Cancel();

  // The pooled handle, for the migration runner.
  sqlite::Pool& db() { return db_; }

  // Exercises.
  Result<std::vector<model::Exercise>> ListExercises(std::string_view muscleGroup,
                                                     std::string_view query);
  Result<std::optional<model::Exercise>> GetExercise(int64_t id);
  Result<std::optional<model::Exercise>> CreateExercise(const model::CreateExerciseRequest& req);
  Result<std::optional<model::Exercise>> UpdateExercise(int64_t id,
                                                        const model::CreateExerciseRequest& req);
  Status SoftDeleteExercise(int64_t id);

  // Training sets.
  Result<std::vector<model::TrainingSet>> ListSets();
  Result<std::optional<model::TrainingSet>> GetSet(int64_t id);
  Result<std::optional<model::TrainingSet>> CreateSet(const model::CreateSetRequest& req);
  Result<std::optional<model::TrainingSet>> UpdateSet(int64_t id,
                                                      const model::UpdateSetRequest& req);
  Status SoftDeleteSet(int64_t id);

  // Sessions.
  Result<std::optional<model::Session>> CreateSession(int64_t setID);
  Result<std::optional<model::Session>> GetSession(int64_t id);
  Result<std::vector<model::Session>> ListSessions(int64_t limit, int64_t offset);
  Result<std::optional<model::Session>> EndSession(int64_t id, std::string_view note);

  // Logged sets.
  Result<std::optional<model::SessionLog>> CreateLog(int64_t sessionID,
                                                     const model::CreateLogRequest& req);
  Result<std::optional<model::SessionLog>> UpdateLog(int64_t sessionID, int64_t logID,
                                                     const model::UpdateLogRequest& req);
  Status DeleteLog(int64_t sessionID, int64_t logID);
  Result<std::optional<model::LastLogResponse>> GetLastLog(int64_t exerciseID);

  // Statistics and history.
  Result<StatsOverview> GetStatsOverview();
  Result<std::vector<model::SessionLog>> GetExerciseHistory(int64_t exerciseID, int64_t limit);
  // Every log of the exercise, a deleted one included, read once; Points only of the
  // sessions from the UTC day `fromDay` on (YYYY-MM-DD, or "" for all), everything else over
  // all of them. Error: "Fortschritt abfragen: %w".
  Result<ExerciseProgress> GetExerciseProgress(int64_t exerciseID, std::string_view fromDay = "");

  // The answers of the heavy reads, kept until their data changes (see read_cache.h).
  ReadCache& cache() { return cache_; }

  // Import of a validated exchange document, in one transaction: exercises and sets are
  // matched by NameKey (a live row before a deleted one; a live item never matches a deleted
  // row) or created; a session is skipped when one of the same set with the same start and
  // logs exists already, otherwise it is inserted with its logs and the document's times.
  // Any failure writes nothing; so does Cancel while it runs. Errors: "Transaktion starten:
  // %w", "<Noun> <verb>: %w", "Transaktion committen: %w", "Import abgebrochen: ...".
  Result<model::ImportResult> Import(const model::ValidImport& doc);

  // Internal reads and guards, public for the store's own tests.
  Result<std::vector<model::Exercise>> getSetExercises(int64_t setID);
  // No error when the session exists and is open; "Session %d existiert nicht",
  // "SESSION_CLOSED: Session ist bereits beendet" or "Session prüfen: %w" otherwise.
  Status checkSessionOpen(int64_t sessionID);
  Result<std::vector<model::SessionLog>> getSessionLogs(int64_t sessionID);
  Result<std::optional<model::SessionLog>> getLog(int64_t id);

 private:
  explicit Store(std::string path);

  // The database file's path, as given to New.
  std::string path_;
  // Ends the long operations (import, backup, the start-up check) at the stop.
  sqlite::Interrupter interrupter_;

  // The same reads and guard on a connection the operation already holds, so that one
  // operation's statements run on one connection.
  Status checkSessionOpen(sqlite::Handle conn, int64_t sessionID);
  Result<std::vector<model::SessionLog>> getSessionLogs(sqlite::Handle conn, int64_t sessionID);
  Result<std::optional<model::SessionLog>> getLog(sqlite::Handle conn, int64_t id);

  // Declared before the pool so that it outlives it: a connection still busy at Close may
  // commit into the hook afterwards.
  std::unique_ptr<Checkpointer> checkpointer_;
  sqlite::Pool db_;
  // The logging of sets, the write a lifter makes most, many at once when several devices
  // catch up: one transaction for all that arrive together.
  sqlite::BatchWriter writer_{db_};
  // After the writer: its version check is the writer's.
  ReadCache cache_{[this] { return writer_.ChangedElsewhere(); }};
};

}  // namespace ferlavo::store
