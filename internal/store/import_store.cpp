#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/store/query.h"
#include "internal/store/store.h"

namespace ferlavo::store {

namespace {

// Times are read as their stored text (CAST drops the declared type), so that they compare
// with the document's times in the same form.
constexpr std::string_view kAllExercises =
    "SELECT id, name, deleted_at IS NOT NULL FROM exercises ORDER BY id";
// The CASE has no ELSE, so deleted_at stays NULL unless the flag bound to it is true.
constexpr std::string_view kInsertExercise =
    "INSERT INTO exercises (name, description, muscle_group, weight_step_kg, deleted_at) "
    "VALUES (?, ?, ?, ?, CASE WHEN ? THEN CURRENT_TIMESTAMP END)";
// Same columns and order as kAllExercises, because one scan function reads both.
constexpr std::string_view kAllSets =
    "SELECT id, name, deleted_at IS NOT NULL FROM training_sets ORDER BY id";
constexpr std::string_view kInsertSet =
    "INSERT INTO training_sets (name, deleted_at) VALUES (?, CASE WHEN ? THEN CURRENT_TIMESTAMP "
    "END)";
constexpr std::string_view kLinkExercise =
    "INSERT INTO set_exercises (set_id, exercise_id, position) VALUES (?, ?, ?)";
// Sessions are identified by the name of their set, since ids in the document's source need not
// agree with the ids here.
constexpr std::string_view kAllSessions =
    "SELECT s.id, ts.name, CAST(s.started_at AS TEXT) FROM sessions s "
    "JOIN training_sets ts ON ts.id = s.set_id";
// A NULL note is read as '' so that it can equal an empty note in the document. The rows come
// unordered; StoredLogs sorts them.
constexpr std::string_view kSessionLogs =
    "SELECT exercise_id, set_number, weight_kg, reps, COALESCE(note, ''), "
    "CAST(logged_at AS TEXT) FROM session_logs WHERE session_id = ?";
constexpr std::string_view kInsertSession =
    "INSERT INTO sessions (set_id, started_at, ended_at, note) VALUES (?, ?, ?, ?)";
constexpr std::string_view kInsertLog =
    "INSERT INTO session_logs (session_id, exercise_id, exercise_name, set_number, weight_kg, "
    "reps, note, logged_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

// A catalogue row as the import sees it.
struct Named {
  int64_t id = 0;
  std::string name;  // as stored
};

// The live and the deleted rows under one name key; the first of each kind counts.
struct Candidates {
  std::optional<Named> live;
  std::optional<Named> deleted;

  // A live item takes only a live row; a deleted one also a deleted row.
  std::optional<Named> For(bool deleted_item) const {
    if (live) return live;
    if (deleted_item) return deleted;
    return std::nullopt;
  }
};

using Catalogue = std::unordered_map<std::string, Candidates>;

struct CatalogueRow {
  Named named;
  bool deleted = false;
};

// The order must follow the SELECT lists of kAllExercises and kAllSets: id, name, deleted flag.
Status ScanCatalogueRow(const sqlite::Statement& stmt, CatalogueRow& r) {
  return stmt.Scan(r.named.id, r.named.name, r.deleted);
}

Result<Catalogue> LoadCatalogue(sqlite::Handle db, std::string_view sql, std::string_view step) {
  auto rows = QueryAll<CatalogueRow>(db, step, sql, ScanCatalogueRow);
  if (!rows) return rows.error();
  Catalogue catalogue;
  for (CatalogueRow& r : *rows) {
    Candidates& c = catalogue[model::NameKey(r.named.name)];
    std::optional<Named>& slot = r.deleted ? c.deleted : c.live;
    if (!slot) slot = std::move(r.named);
  }
  return catalogue;
}

// A stored session as the comparison needs it.
struct StoredSession {
  int64_t id = 0;
  std::string set_name;
  std::string started_at;
};

Status ScanStoredSession(const sqlite::Statement& stmt, StoredSession& s) {
  return stmt.Scan(s.id, s.set_name, s.started_at);
}

// One logged set, compared field by field when deciding whether a session is there already.
struct LogKey {
  int64_t exercise_id = 0;
  int64_t set_number = 0;
  double weight_kg = 0;
  int64_t reps = 0;
  std::string note;
  std::string logged_at;

  // Equality compares all six fields, the ordering just exercise and set number. Sorting brings
  // matching logs to the same index, and equality then decides whether they really agree.
  friend bool operator==(const LogKey&, const LogKey&) = default;
  friend bool operator<(const LogKey& a, const LogKey& b) {
    return std::tie(a.exercise_id, a.set_number) < std::tie(b.exercise_id, b.set_number);
  }
};

Status ScanLogKey(const sqlite::Statement& stmt, LogKey& l) {
  return stmt.Scan(l.exercise_id, l.set_number, l.weight_kg, l.reps, l.note, l.logged_at);
}

// The rows of one import. Every statement is one the connection keeps prepared, run through
// query.h; what is known about the database so far is kept here.
class Importer {
 public:
  Importer(sqlite::Handle db, const sqlite::Interrupter& stop) : db_(db), stop_(stop) {}

  Status Run(const model::ValidImport& doc, model::ImportResult& result) {
    if (Status s = Exercises(doc, result.Exercises); !s) return s;
    if (Status s = Sets(doc, result.Sets); !s) return s;
    if (Status s = LoadSessions(); !s) return s;
    result.SessionIDs.reserve(doc.Sessions.size());
    for (const model::ValidImport::Session& s : doc.Sessions) {
      // At the stop of the process the import ends here and is rolled back whole.
      if (stop_.Interrupted()) return Error("Import abgebrochen: der Server wird beendet");
      if (Status st = OneSession(doc, s, result); !st) return st;
    }
    return Ok();
  }

 private:
  Status Exercises(const model::ValidImport& doc, model::ImportCount& count) {
    auto rows = LoadCatalogue(db_, kAllExercises, "Übungen abfragen");
    if (!rows) return rows.error();
    exercise_ids_.resize(doc.Exercises.size());
    for (size_t i = 0; i < doc.Exercises.size(); ++i) {
      const model::ValidImport::Exercise& e = doc.Exercises[i];
      if (e.First != i) {  // the same name twice in the file: one exercise
        exercise_ids_[i] = exercise_ids_[e.First];
        ++count.Skipped;
        continue;
      }
      if (auto found = (*rows)[e.Key].For(e.Deleted)) {
        exercise_ids_[i] = found->id;
        names_[found->id] = found->name;
        ++count.Skipped;
        continue;
      }
      auto id = ExecInsert(db_, "Übung erstellen", kInsertExercise, e.Name, e.Description,
                           e.MuscleGroup, e.WeightStepKg, e.Deleted);
      if (!id) return id.error();
      exercise_ids_[i] = *id;
      names_[*id] = e.Name;
      ++count.Created;
    }
    return Ok();
  }

  Status Sets(const model::ValidImport& doc, model::ImportCount& count) {
    auto rows = LoadCatalogue(db_, kAllSets, "Sets abfragen");
    if (!rows) return rows.error();
    set_ids_.resize(doc.Sets.size());
    for (size_t i = 0; i < doc.Sets.size(); ++i) {
      const model::ValidImport::Set& s = doc.Sets[i];
      if (s.First != i) {
        set_ids_[i] = set_ids_[s.First];
        ++count.Skipped;
        continue;
      }
      if (auto found = (*rows)[s.Key].For(s.Deleted)) {
        set_ids_[i] = found->id;
        ++count.Skipped;
        continue;
      }
      auto id = ExecInsert(db_, "Set erstellen", kInsertSet, s.Name, s.Deleted);
      if (!id) return id.error();
      for (size_t pos = 0; pos < s.Exercises.size(); ++pos) {
        auto linked = ExecInsert(db_, "Set-Übung zuordnen", kLinkExercise, *id,
                                 exercise_ids_[s.Exercises[pos]], static_cast<int64_t>(pos));
        if (!linked) return linked.error();
      }
      set_ids_[i] = *id;
      ++count.Created;
    }
    return Ok();
  }

  // Sessions are the same by their set's name key, not its id: a set stored twice under one
  // name (a deleted one and its successor) is one set to the document.
  static std::string SessionKey(std::string_view set_key, std::string_view started_at) {
    std::string key(set_key);
    key.push_back('\n');
    key.append(started_at);
    return key;
  }

  Status LoadSessions() {
    auto rows = QueryAll<StoredSession>(db_, "Sessions abfragen", kAllSessions, ScanStoredSession);
    if (!rows) return rows.error();
    for (const StoredSession& s : *rows)
      sessions_[SessionKey(model::NameKey(s.set_name), s.started_at)].push_back(s.id);
    return Ok();
  }

  Status OneSession(const model::ValidImport& doc, const model::ValidImport::Session& s,
                    model::ImportResult& result) {
    std::vector<LogKey> logs;
    logs.reserve(s.Logs.size());
    for (const model::ValidImport::Log& l : s.Logs) {
      logs.push_back({exercise_ids_[l.Exercise], l.SetNumber, l.WeightKg, l.Reps, l.Note,
                      model::StoredTime(l.LoggedAt)});
    }
    std::sort(logs.begin(), logs.end());

    const int64_t set_id = set_ids_[s.Set];
    const std::string started = model::StoredTime(s.StartedAt);
    std::vector<int64_t>& same_start = sessions_[SessionKey(doc.Sets[s.Set].Key, started)];
    for (int64_t candidate : same_start) {
      auto stored = QueryAll<LogKey>(db_, "Logs abfragen", kSessionLogs, ScanLogKey, candidate);
      if (!stored) return stored.error();
      std::sort(stored->begin(), stored->end());
      if (*stored == logs) {
        ++result.Sessions.Skipped;
        result.Logs.Skipped += static_cast<int64_t>(logs.size());
        result.SessionIDs.push_back(candidate);
        return Ok();
      }
    }

    std::optional<std::string> ended;
    if (s.EndedAt) ended = model::StoredTime(*s.EndedAt);
    auto id = ExecInsert(db_, "Session erstellen", kInsertSession, set_id, started, ended, s.Note);
    if (!id) return id.error();
    for (const LogKey& l : logs) {
      // Logs copy the stored name of their exercise, as when logged live.
      auto log =
          ExecInsert(db_, "Log erstellen", kInsertLog, *id, l.exercise_id, names_.at(l.exercise_id),
                     l.set_number, l.weight_kg, l.reps, l.note, l.logged_at);
      if (!log) return log.error();
    }
    same_start.push_back(*id);
    result.SessionIDs.push_back(*id);
    ++result.Sessions.Created;
    result.Logs.Created += static_cast<int64_t>(logs.size());
    return Ok();
  }

  sqlite::Handle db_;
  const sqlite::Interrupter& stop_;
  std::vector<int64_t> exercise_ids_;                               // by position in the document
  std::vector<int64_t> set_ids_;                                    // by position in the document
  std::unordered_map<std::string, std::vector<int64_t>> sessions_;  // by set id and start
  std::unordered_map<int64_t, std::string> names_;                  // exercise id to stored name
};

}  // namespace

Result<model::ImportResult> Store::Import(const model::ValidImport& doc) {
  auto conn = db_.Acquire();
  if (!conn) return Error::Wrap("Transaktion starten", conn.error());
  // Rolled back by its destructor on every return before the commit: nothing half-written.
  auto tx = sqlite::Transaction::Begin(std::move(*conn));
  if (!tx) return Error::Wrap("Transaktion starten", tx.error());
  model::ImportResult result;
  {
    // A statement under way at the stop is interrupted; the guard ends before the rollback.
    sqlite::Interrupter::Guard watch = interrupter_.Watch(tx->get());
    Importer importer(tx->get(), interrupter_);
    if (Status s = importer.Run(doc, result); !s) return s.error();
  }
  if (Status s = tx->Commit(); !s) return Error::Wrap("Transaktion committen", s.error());
  cache_.InvalidateAll();  // touches anything
  return result;
}

}  // namespace ferlavo::store
