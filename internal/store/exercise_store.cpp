/*
 * Reads and changes the exercise rows, where a delete only stamps deleted_at and keeps the row.
 * Reads go straight to db_, and each change runs as a callback under writer_.Run, which hands it
 * the connection to use. Create and update then read the row back through GetExercise, so the
 * caller gets what the database holds, not an echo of the request.
 */
#include "internal/store/query.h"
#include "internal/store/store.h"

namespace ferlavo::store {

namespace {

// deleted_at is NULL in every row of the list; it is selected for the one exercise scan.
constexpr std::string_view kListExercises =
    "SELECT id, name, description, muscle_group, weight_step_kg, created_at, updated_at, "
    "deleted_at FROM exercises "
    "WHERE deleted_at IS NULL AND (muscle_group = ? OR ? = '') "
    "AND (name LIKE '%' || ? || '%' OR ? = '') "
    "ORDER BY name";

// No filter on deleted_at, unlike the list: a soft-deleted exercise is still found by its id.
constexpr std::string_view kGetExercise =
    "SELECT id, name, description, muscle_group, weight_step_kg, created_at, updated_at, "
    "deleted_at FROM exercises WHERE id = ?";

constexpr std::string_view kCreateExercise =
    "INSERT INTO exercises (name, description, muscle_group, weight_step_kg) "
    "VALUES (?, ?, ?, ?)";

constexpr std::string_view kUpdateExercise =
    "UPDATE exercises SET name = ?, description = ?, muscle_group = ?, weight_step_kg = ?, "
    "updated_at = CURRENT_TIMESTAMP WHERE id = ? AND deleted_at IS NULL";

// The NULL check keeps the first deletion time: a second delete matches no row.
constexpr std::string_view kSoftDeleteExercise =
    "UPDATE exercises SET deleted_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP "
    "WHERE id = ? AND deleted_at IS NULL";

}  // namespace

Result<std::vector<model::Exercise>> Store::ListExercises(std::string_view muscleGroup,
                                                          std::string_view query) {
  // Each argument is bound twice, once for the comparison and once for the test that turns its
  // filter off when it is empty. The order must follow the placeholders.
  return QueryAll(db_, "Übungen abfragen", kListExercises, ScanExercise, muscleGroup, muscleGroup,
                  query, query);
}

Result<std::optional<model::Exercise>> Store::GetExercise(int64_t id) {
  return QueryOne(db_, "Übung abfragen", kGetExercise, ScanExercise, id);
}

// No cached answer shows the catalogue: the logs carry the name they were logged under.
Result<std::optional<model::Exercise>> Store::CreateExercise(
    const model::CreateExerciseRequest& req) {
  // Filled inside the callback and read only after the run has succeeded.
  int64_t id = 0;
  Status s = writer_.Run("Übung erstellen", "Übung erstellen", [&](sqlite::Handle conn) -> Status {
    auto inserted = ExecInsert(conn, "Übung erstellen", kCreateExercise, req.Name, req.Description,
                               req.MuscleGroup, req.WeightStepKg);
    if (!inserted) return inserted.error();
    id = *inserted;
    return Ok();
  });
  if (!s) return s.error();
  return GetExercise(id);
}

Result<std::optional<model::Exercise>> Store::UpdateExercise(
    int64_t id, const model::CreateExerciseRequest& req) {
  int64_t changed = 0;
  Status s =
      writer_.Run("Übung aktualisieren", "Übung aktualisieren", [&](sqlite::Handle conn) -> Status {
        auto n = ExecChanges(conn, "Übung aktualisieren", kUpdateExercise, req.Name,
                             req.Description, req.MuscleGroup, req.WeightStepKg, id);
        if (!n) return n.error();
        changed = *n;
        return Ok();
      });
  if (!s) return s.error();
  // SQLite counts a matched row as changed even when its values stay the same, so zero means that
  // no live row has this id. That is an empty result, not an error.
  if (changed == 0) return std::optional<model::Exercise>();
  return GetExercise(id);
}

Status Store::SoftDeleteExercise(int64_t id) {
  return writer_.Run("Übung löschen", "Übung löschen", [&](sqlite::Handle conn) -> Status {
    return SoftDelete(conn, "Übung löschen", kSoftDeleteExercise, id);
  });
}

}  // namespace ferlavo::store
