#include "internal/store/store.h"

namespace ferlavo::store {

namespace {

constexpr std::string_view kListExercises =
    "SELECT id, name, description, muscle_group, weight_step_kg, created_at, updated_at "
    "FROM exercises "
    "WHERE deleted_at IS NULL AND (muscle_group = ? OR ? = '') "
    "AND (name LIKE '%' || ? || '%' OR ? = '') "
    "ORDER BY name";

constexpr std::string_view kGetExercise =
    "SELECT id, name, description, muscle_group, weight_step_kg, created_at, updated_at, "
    "deleted_at FROM exercises WHERE id = ?";

constexpr std::string_view kCreateExercise =
    "INSERT INTO exercises (name, description, muscle_group, weight_step_kg) "
    "VALUES (?, ?, ?, ?)";

constexpr std::string_view kUpdateExercise =
    "UPDATE exercises SET name = ?, description = ?, muscle_group = ?, weight_step_kg = ?, "
    "updated_at = CURRENT_TIMESTAMP WHERE id = ? AND deleted_at IS NULL";

constexpr std::string_view kSoftDeleteExercise =
    "UPDATE exercises SET deleted_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP "
    "WHERE id = ? AND deleted_at IS NULL";

// Prepares `sql` and binds `args`; a failure of either belongs to the caller's step.

}  // namespace

Result<std::vector<model::Exercise>> Store::ListExercises(std::string_view muscleGroup,
                                                          std::string_view query) {
  auto conn = db_.Acquire();
  if (!conn) return Error::Wrap("Übungen abfragen", conn.error());
  auto stmt = sqlite::Statement::Prepare(conn->get(), kListExercises, muscleGroup, muscleGroup,
                                         query, query);
  if (!stmt) return Error::Wrap("Übungen abfragen", stmt.error());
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

Result<std::optional<model::Exercise>> Store::GetExercise(int64_t id) {
  auto conn = db_.Acquire();
  if (!conn) return Error::Wrap("Übung abfragen", conn.error());
  auto stmt = sqlite::Statement::Prepare(conn->get(), kGetExercise, id);
  if (!stmt) return Error::Wrap("Übung abfragen", stmt.error());
  auto row = stmt->Step();
  if (!row) return Error::Wrap("Übung abfragen", row.error());
  if (!*row) return std::optional<model::Exercise>();
  model::Exercise ex;
  Status s = stmt->Scan(ex.ID, ex.Name, ex.Description, ex.MuscleGroup, ex.WeightStepKg,
                        ex.CreatedAt, ex.UpdatedAt, ex.DeletedAt);
  if (!s) return Error::Wrap("Übung abfragen", s.error());
  return std::optional<model::Exercise>(std::move(ex));
}

Result<std::optional<model::Exercise>> Store::CreateExercise(
    const model::CreateExerciseRequest& req) {
  int64_t id = 0;
  {
    auto conn = db_.Acquire();
    if (!conn) return Error::Wrap("Übung erstellen", conn.error());
    auto stmt = sqlite::Statement::Prepare(conn->get(), kCreateExercise, req.Name, req.Description,
                                           req.MuscleGroup, req.WeightStepKg);
    if (!stmt) return Error::Wrap("Übung erstellen", stmt.error());
    if (Status s = stmt->Exec(); !s) return Error::Wrap("Übung erstellen", s.error());
    // Taken on the inserting connection, so a concurrent insert cannot hand us its key.
    id = stmt->LastInsertRowId();
  }  // the connection goes back to the pool before the read-back borrows one
  return GetExercise(id);
}

Result<std::optional<model::Exercise>> Store::UpdateExercise(
    int64_t id, const model::CreateExerciseRequest& req) {
  {
    auto conn = db_.Acquire();
    if (!conn) return Error::Wrap("Übung aktualisieren", conn.error());
    auto stmt = sqlite::Statement::Prepare(conn->get(), kUpdateExercise, req.Name, req.Description,
                                           req.MuscleGroup, req.WeightStepKg, id);
    if (!stmt) return Error::Wrap("Übung aktualisieren", stmt.error());
    if (Status s = stmt->Exec(); !s) return Error::Wrap("Übung aktualisieren", s.error());
    // SQLite counts a matched row as changed even when its values stay the same.
    if (stmt->Changes() == 0) return std::optional<model::Exercise>();
  }
  return GetExercise(id);
}

Status Store::SoftDeleteExercise(int64_t id) {
  auto conn = db_.Acquire();
  if (!conn) return Error::Wrap("Übung löschen", conn.error());
  auto stmt = sqlite::Statement::Prepare(conn->get(), kSoftDeleteExercise, id);
  if (!stmt) return Error::Wrap("Übung löschen", stmt.error());
  if (Status s = stmt->Exec(); !s) return Error::Wrap("Übung löschen", s.error());
  if (stmt->Changes() == 0) return Error::NoRows();
  return Ok();
}

}  // namespace ferlavo::store
