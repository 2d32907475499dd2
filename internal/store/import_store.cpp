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
constexpr std::string_view kInsertExercise =
    "INSERT INTO exercises (name, description, muscle_group, weight_step_kg, deleted_at) "
    "VALUES (?, ?, ?, ?, CASE WHEN ? THEN CURRENT_TIMESTAMP END)";
constexpr std::string_view kAllSets =
    "SELECT id, name, deleted_at IS NOT NULL FROM training_sets ORDER BY id";
constexpr std::string_view kInsertSet =
    "INSERT INTO training_sets (name, deleted_at) VALUES (?, CASE WHEN ? THEN CURRENT_TIMESTAMP "
    "END)";
constexpr std::string_view kLinkExercise =
    "INSERT INTO set_exercises (set_id, exercise_id, position) VALUES (?, ?, ?)";
constexpr std::string_view kAllSessions =
    "SELECT s.id, ts.name, CAST(s.started_at AS TEXT) FROM sessions s "
    "JOIN training_sets ts ON ts.id = s.set_id";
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

Status ScanCatalogueRow(const sqlite::Statement& stmt, CatalogueRow& r) {
  return stmt.Scan(r.named.id, r.named.name, r.deleted);
}

Result<Catalogue> LoadCatalogue(sqlite3* db, std::string_view sql, std::string_view step) {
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

  friend bool operator==(const LogKey&, const LogKey&) = default;
  friend bool operator<(const LogKey& a, const LogKey& b) {
    return std::tie(a.exercise_id, a.set_number) < std::tie(b.exercise_id, b.set_number);
  }
};

// The rows of one import: statements prepared once and run once per item, and what is
// known about the database so far.
class Importer {
 public:
  explicit Importer(sqlite3* db) : db_(db) {}

  Status Run(const model::ImportDocument& doc, model::ImportResult& result) {
    if (Status s = Prepare(); !s) return s;
    if (Status s = Exercises(doc, result.Exercises); !s) return s;
    if (Status s = Sets(doc, result.Sets); !s) return s;
    if (Status s = LoadSessions(); !s) return s;
    for (size_t i = 0; i < doc.Sessions.size(); ++i) {
      if (Status s = OneSession(doc.Sessions[i], doc.Times[i], result); !s) return s;
    }
    return Ok();
  }

 private:
  Status Prepare() {
    struct Entry {
      std::optional<sqlite::Statement>* stmt;
      std::string_view sql;
      std::string_view step;
    };
    const Entry entries[] = {
        {&insert_exercise_, kInsertExercise, "Übung erstellen"},
        {&insert_set_, kInsertSet, "Set erstellen"},
        {&link_, kLinkExercise, "Set-Übung zuordnen"},
        {&session_logs_, kSessionLogs, "Logs abfragen"},
        {&insert_session_, kInsertSession, "Session erstellen"},
        {&insert_log_, kInsertLog, "Log erstellen"},
    };
    for (const Entry& e : entries) {
      auto stmt = sqlite::Statement::Prepare(db_, e.sql);
      if (!stmt) return Error::Wrap(e.step, stmt.error());
      e.stmt->emplace(std::move(*stmt));
    }
    return Ok();
  }

  // Binds, runs and resets one of the prepared inserts; the new row's id.
  template <class... A>
  static Result<int64_t> Insert(sqlite::Statement& stmt, std::string_view step, const A&... args) {
    Status s = stmt.Bind(args...);
    if (s) s = stmt.Exec();
    int64_t id = stmt.LastInsertRowId();
    stmt.Reset();
    if (!s) return Error::Wrap(step, s.error());
    return id;
  }

  Status Exercises(const model::ImportDocument& doc, model::ImportCount& count) {
    auto rows = LoadCatalogue(db_, kAllExercises, "Übungen abfragen");
    if (!rows) return rows.error();
    for (const model::ImportExercise& e : doc.Exercises) {
      std::string key = model::NameKey(e.Name);
      if (exercises_.count(key)) {  // the same name twice in the file: one exercise
        ++count.Skipped;
        continue;
      }
      if (auto found = (*rows)[key].For(e.Deleted)) {
        exercises_[key] = *found;
        ++count.Skipped;
        continue;
      }
      auto id = Insert(*insert_exercise_, "Übung erstellen", e.Name, e.Description, e.MuscleGroup,
                       e.WeightStepKg.value_or(2.5), e.Deleted);
      if (!id) return id.error();
      exercises_[key] = Named{*id, e.Name};
      ++count.Created;
    }
    return Ok();
  }

  Status Sets(const model::ImportDocument& doc, model::ImportCount& count) {
    auto rows = LoadCatalogue(db_, kAllSets, "Sets abfragen");
    if (!rows) return rows.error();
    for (const model::ImportSet& s : doc.Sets) {
      std::string key = model::NameKey(s.Name);
      if (sets_.count(key)) {
        ++count.Skipped;
        continue;
      }
      if (auto found = (*rows)[key].For(s.Deleted)) {
        sets_[key] = found->id;
        ++count.Skipped;
        continue;
      }
      auto id = Insert(*insert_set_, "Set erstellen", s.Name, s.Deleted);
      if (!id) return id.error();
      for (size_t pos = 0; pos < s.Exercises.size(); ++pos) {
        int64_t exercise = exercises_.at(model::NameKey(s.Exercises[pos])).id;
        auto linked =
            Insert(*link_, "Set-Übung zuordnen", *id, exercise, static_cast<int64_t>(pos));
        if (!linked) return linked.error();
      }
      sets_[key] = *id;
      ++count.Created;
    }
    return Ok();
  }

  static std::string SessionKey(std::string_view set_name, std::string_view started_at) {
    std::string key = model::NameKey(set_name);
    key.push_back('\n');
    key.append(started_at);
    return key;
  }

  Status LoadSessions() {
    auto rows = QueryAll<StoredSession>(db_, "Sessions abfragen", kAllSessions, ScanStoredSession);
    if (!rows) return rows.error();
    for (const StoredSession& s : *rows)
      sessions_[SessionKey(s.set_name, s.started_at)].push_back(s.id);
    return Ok();
  }

  Result<std::vector<LogKey>> StoredLogs(int64_t session_id) {
    sqlite::Statement& stmt = *session_logs_;
    std::vector<LogKey> logs;
    Status s = stmt.Bind(session_id);
    while (s) {
      auto row = stmt.Step();
      if (!row) {
        s = row.error();
        break;
      }
      if (!*row) break;
      LogKey l;
      s = stmt.Scan(l.exercise_id, l.set_number, l.weight_kg, l.reps, l.note, l.logged_at);
      logs.push_back(std::move(l));
    }
    stmt.Reset();
    if (!s) return Error::Wrap("Logs abfragen", s.error());
    std::sort(logs.begin(), logs.end());
    return logs;
  }

  Status OneSession(const model::ImportSession& s, const model::ImportDocument::StoredTimes& t,
                    model::ImportResult& result) {
    std::vector<LogKey> logs;
    logs.reserve(s.Logs.size());
    for (size_t j = 0; j < s.Logs.size(); ++j) {
      const model::ImportLog& l = s.Logs[j];
      logs.push_back({exercises_.at(model::NameKey(l.ExerciseName)).id, l.SetNumber, l.WeightKg,
                      l.Reps, l.Note, t.LoggedAt[j]});
    }
    std::sort(logs.begin(), logs.end());

    std::vector<int64_t>& same_start = sessions_[SessionKey(s.SetName, t.StartedAt)];
    for (int64_t candidate : same_start) {
      auto stored = StoredLogs(candidate);
      if (!stored) return stored.error();
      if (*stored == logs) {
        result.SessionIds.push_back(candidate);
        ++result.Sessions.Skipped;
        result.Logs.Skipped += static_cast<int64_t>(logs.size());
        return Ok();
      }
    }

    auto id = Insert(*insert_session_, "Session erstellen", sets_.at(model::NameKey(s.SetName)),
                     t.StartedAt, t.EndedAt, s.Note);
    if (!id) return id.error();
    for (const LogKey& l : logs) {
      const std::string& name = ExerciseName(l.exercise_id);
      auto log = Insert(*insert_log_, "Log erstellen", *id, l.exercise_id, name, l.set_number,
                        l.weight_kg, l.reps, l.note, l.logged_at);
      if (!log) return log.error();
    }
    same_start.push_back(*id);
    result.SessionIds.push_back(*id);
    ++result.Sessions.Created;
    result.Logs.Created += static_cast<int64_t>(logs.size());
    return Ok();
  }

  // The stored name of a matched or created exercise: logs copy it, as when logged live.
  const std::string& ExerciseName(int64_t id) {
    if (names_.empty()) {
      for (const auto& [key, named] : exercises_) names_[named.id] = named.name;
    }
    return names_.at(id);
  }

  sqlite3* db_;
  std::optional<sqlite::Statement> insert_exercise_, insert_set_, link_, session_logs_,
      insert_session_, insert_log_;
  std::unordered_map<std::string, Named> exercises_;                // by name key
  std::unordered_map<std::string, int64_t> sets_;                   // by name key
  std::unordered_map<std::string, std::vector<int64_t>> sessions_;  // by set name and start
  std::unordered_map<int64_t, std::string> names_;                  // exercise id to stored name
};

}  // namespace

Result<model::ImportResult> Store::Import(const model::ImportDocument& doc) {
  auto conn = db_.Acquire();
  if (!conn) return Error::Wrap("Transaktion starten", conn.error());
  // Rolled back by its destructor on every return before the commit: nothing half-written.
  auto tx = sqlite::Transaction::Begin(std::move(*conn));
  if (!tx) return Error::Wrap("Transaktion starten", tx.error());
  model::ImportResult result;
  {
    // The statements end before the commit, which would otherwise wait for them.
    Importer importer(tx->get());
    if (Status s = importer.Run(doc, result); !s) return s.error();
  }
  if (Status s = tx->Commit(); !s) return Error::Wrap("Transaktion committen", s.error());
  return result;
}

}  // namespace ferlavo::store
