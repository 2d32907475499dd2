#include "internal/store/store.h"

namespace ferlavo::store {

namespace {

constexpr std::string_view kListSets =
    "SELECT id, name, created_at FROM training_sets WHERE deleted_at IS NULL ORDER BY name";

constexpr std::string_view kGetSet =
    "SELECT id, name, created_at, deleted_at FROM training_sets WHERE id = ?";

constexpr std::string_view kGetSetExercises =
    "SELECT e.id, e.name, e.description, e.muscle_group, e.weight_step_kg, e.created_at, "
    "e.updated_at FROM exercises e JOIN set_exercises se ON se.exercise_id = e.id "
    "WHERE se.set_id = ? ORDER BY se.position";

constexpr std::string_view kExerciseLive =
    "SELECT EXISTS(SELECT 1 FROM exercises WHERE id = ? AND deleted_at IS NULL)";

constexpr std::string_view kSetLive =
    "SELECT EXISTS(SELECT 1 FROM training_sets WHERE id = ? AND deleted_at IS NULL)";

constexpr std::string_view kCreateSet = "INSERT INTO training_sets (name) VALUES (?)";

constexpr std::string_view kLinkExercise =
    "INSERT INTO set_exercises (set_id, exercise_id, position) VALUES (?, ?, ?)";

constexpr std::string_view kUpdateSet =
    "UPDATE training_sets SET name = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?";

constexpr std::string_view kUnlinkExercises = "DELETE FROM set_exercises WHERE set_id = ?";

constexpr std::string_view kSoftDeleteSet =
    "UPDATE training_sets SET deleted_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP "
    "WHERE id = ? AND deleted_at IS NULL";

// Prepares `sql` and binds `args`; a failure of either belongs to the caller's step.

// Reads the one truth value of an EXISTS query.
Result<bool> QueryExists(sqlite3* db, std::string_view sql, int64_t id) {
  auto stmt = sqlite::Statement::Prepare(db, sql, id);
  if (!stmt) return stmt.error();
  auto row = stmt->Step();
  if (!row) return row.error();
  if (!*row) return Error("keine Zeile");  // EXISTS always yields one
  bool exists = false;
  if (Status s = stmt->Scan(exists); !s) return s.error();
  return exists;
}

// Every id must name a live exercise; the first one that does not is named.
Status CheckExercises(sqlite3* db, const std::vector<int64_t>& ids) {
  for (int64_t id : ids) {
    auto live = QueryExists(db, kExerciseLive, id);
    if (!live) return Error::Wrap("Übung prüfen", live.error());
    if (!*live) return Error("Übung " + std::to_string(id) + " existiert nicht");
  }
  return Ok();
}

// Writes the exercise list at positions 0, 1, 2, ...; a repeated id fails at the key.
Status LinkExercises(sqlite3* db, int64_t set_id, const std::vector<int64_t>& ids) {
  for (size_t i = 0; i < ids.size(); ++i) {
    auto stmt =
        sqlite::Statement::Prepare(db, kLinkExercise, set_id, ids[i], static_cast<int64_t>(i));
    if (!stmt) return Error::Wrap("Set-Übung zuordnen", stmt.error());
    if (Status s = stmt->Exec(); !s) return Error::Wrap("Set-Übung zuordnen", s.error());
  }
  return Ok();
}

}  // namespace

Result<std::vector<model::TrainingSet>> Store::ListSets() {
  std::vector<model::TrainingSet> list;
  {
    auto conn = db_.Acquire();
    if (!conn) return Error::Wrap("Sets abfragen", conn.error());
    auto stmt = sqlite::Statement::Prepare(conn->get(), kListSets);
    if (!stmt) return Error::Wrap("Sets abfragen", stmt.error());
    while (true) {
      auto row = stmt->Step();
      if (!row) return row.error();  // the iteration's own error, passed on as it is
      if (!*row) break;
      model::TrainingSet set;
      if (Status s = stmt->Scan(set.ID, set.Name, set.CreatedAt); !s) {
        return Error::Wrap("Set scannen", s.error());
      }
      list.push_back(std::move(set));
    }
  }  // the set rows are released before the per-set queries borrow connections
  for (model::TrainingSet& set : list) {
    auto exercises = getSetExercises(set.ID);
    if (!exercises) return exercises.error();
    set.Exercises = std::move(*exercises);
  }
  return list;
}

Result<std::optional<model::TrainingSet>> Store::GetSet(int64_t id) {
  model::TrainingSet set;
  {
    auto conn = db_.Acquire();
    if (!conn) return Error::Wrap("Set abfragen", conn.error());
    auto stmt = sqlite::Statement::Prepare(conn->get(), kGetSet, id);
    if (!stmt) return Error::Wrap("Set abfragen", stmt.error());
    auto row = stmt->Step();
    if (!row) return Error::Wrap("Set abfragen", row.error());
    if (!*row) return std::optional<model::TrainingSet>();
    if (Status s = stmt->Scan(set.ID, set.Name, set.CreatedAt, set.DeletedAt); !s) {
      return Error::Wrap("Set abfragen", s.error());
    }
  }
  auto exercises = getSetExercises(id);
  if (!exercises) return exercises.error();
  set.Exercises = std::move(*exercises);
  return std::optional<model::TrainingSet>(std::move(set));
}

Result<std::optional<model::TrainingSet>> Store::CreateSet(const model::CreateSetRequest& req) {
  int64_t id = 0;
  {
    auto conn = db_.Acquire();
    if (!conn) return Error::Wrap("Transaktion starten", conn.error());
    // Rolled back by its destructor on every return before the commit.
    auto tx = sqlite::Transaction::Begin(std::move(*conn));
    if (!tx) return Error::Wrap("Transaktion starten", tx.error());
    if (Status s = CheckExercises(tx->get(), req.ExerciseIDs); !s) return s.error();
    {
      auto stmt = sqlite::Statement::Prepare(tx->get(), kCreateSet, req.Name);
      if (!stmt) return Error::Wrap("Set erstellen", stmt.error());
      if (Status s = stmt->Exec(); !s) return Error::Wrap("Set erstellen", s.error());
      id = stmt->LastInsertRowId();
    }
    if (Status s = LinkExercises(tx->get(), id, req.ExerciseIDs); !s) return s.error();
    if (Status s = tx->Commit(); !s) return Error::Wrap("Transaktion committen", s.error());
  }  // the read-back runs outside the transaction, after its connection is back
  return GetSet(id);
}

Result<std::optional<model::TrainingSet>> Store::UpdateSet(int64_t id,
                                                           const model::UpdateSetRequest& req) {
  {
    auto conn = db_.Acquire();
    if (!conn) return Error::Wrap("Transaktion starten", conn.error());
    auto tx = sqlite::Transaction::Begin(std::move(*conn));
    if (!tx) return Error::Wrap("Transaktion starten", tx.error());
    // The set comes first: a missing set is 404 whatever the exercise list holds.
    auto live = QueryExists(tx->get(), kSetLive, id);
    if (!live) return Error::Wrap("Set prüfen", live.error());
    if (!*live) return std::optional<model::TrainingSet>();
    if (Status s = CheckExercises(tx->get(), req.ExerciseIDs); !s) return s.error();
    {
      auto stmt = sqlite::Statement::Prepare(tx->get(), kUpdateSet, req.Name, id);
      if (!stmt) return Error::Wrap("Set aktualisieren", stmt.error());
      if (Status s = stmt->Exec(); !s) return Error::Wrap("Set aktualisieren", s.error());
    }
    {
      auto stmt = sqlite::Statement::Prepare(tx->get(), kUnlinkExercises, id);
      if (!stmt) return Error::Wrap("Set-Übungen löschen", stmt.error());
      if (Status s = stmt->Exec(); !s) return Error::Wrap("Set-Übungen löschen", s.error());
    }
    if (Status s = LinkExercises(tx->get(), id, req.ExerciseIDs); !s) return s.error();
    if (Status s = tx->Commit(); !s) return Error::Wrap("Transaktion committen", s.error());
  }
  return GetSet(id);
}

Status Store::SoftDeleteSet(int64_t id) {
  auto conn = db_.Acquire();
  if (!conn) return Error::Wrap("Set löschen", conn.error());
  auto stmt = sqlite::Statement::Prepare(conn->get(), kSoftDeleteSet, id);
  if (!stmt) return Error::Wrap("Set löschen", stmt.error());
  if (Status s = stmt->Exec(); !s) return Error::Wrap("Set löschen", s.error());
  if (stmt->Changes() == 0) return Error::NoRows();
  return Ok();
}

Result<std::vector<model::Exercise>> Store::getSetExercises(int64_t setID) {
  auto conn = db_.Acquire();
  if (!conn) return Error::Wrap("Set-Übungen abfragen", conn.error());
  auto stmt = sqlite::Statement::Prepare(conn->get(), kGetSetExercises, setID);
  if (!stmt) return Error::Wrap("Set-Übungen abfragen", stmt.error());
  std::vector<model::Exercise> list;
  while (true) {
    auto row = stmt->Step();
    if (!row) return row.error();  // the iteration's own error, passed on as it is
    if (!*row) break;
    model::Exercise ex;
    Status s = stmt->Scan(ex.ID, ex.Name, ex.Description, ex.MuscleGroup, ex.WeightStepKg,
                          ex.CreatedAt, ex.UpdatedAt);
    if (!s) return Error::Wrap("Übung scannen", s.error());
    list.push_back(std::move(ex));
  }
  return list;
}

}  // namespace ferlavo::store
