#include "internal/store/query.h"
#include "internal/store/store.h"

namespace ferlavo::store {

namespace {

// deleted_at is NULL in every row of the list; it is selected for the one set scan.
constexpr std::string_view kListSets =
    "SELECT id, name, created_at, deleted_at FROM training_sets WHERE deleted_at IS NULL "
    "ORDER BY name";

constexpr std::string_view kGetSet =
    "SELECT id, name, created_at, deleted_at FROM training_sets WHERE id = ?";

// A set lists its exercises without their deletion time (NULL), deleted ones included.
constexpr std::string_view kGetSetExercises =
    "SELECT e.id, e.name, e.description, e.muscle_group, e.weight_step_kg, e.created_at, "
    "e.updated_at, NULL FROM exercises e JOIN set_exercises se ON se.exercise_id = e.id "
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

// The one truth value of an EXISTS query, which always yields one row.
template <Connection Db>
Result<bool> QueryExists(Db db, std::string_view step, std::string_view sql, int64_t id) {
  auto exists = QueryOne(db, step, sql, ScanValue<bool>, id);
  if (!exists) return exists.error();
  return exists->value_or(false);
}

// Every id must name a live exercise; the first one that does not is named.
template <Connection Db>
Status CheckExercises(Db db, const std::vector<int64_t>& ids) {
  for (int64_t id : ids) {
    auto live = QueryExists(db, "Übung prüfen", kExerciseLive, id);
    if (!live) return live.error();
    if (!*live) return NotFound("Übung", id);
  }
  return Ok();
}

// Writes the exercise list at positions 0, 1, 2, ...; a repeated id fails at the key.
template <Connection Db>
Status LinkExercises(Db db, int64_t set_id, const std::vector<int64_t>& ids) {
  for (size_t i = 0; i < ids.size(); ++i) {
    auto linked = ExecChanges(db, "Set-Übung zuordnen", kLinkExercise, set_id, ids[i],
                              static_cast<int64_t>(i));
    if (!linked) return linked.error();
  }
  return Ok();
}

}  // namespace

Result<std::vector<model::TrainingSet>> Store::ListSets() {
  // The set rows are read (and their connection given back) before the per-set queries
  // borrow connections.
  auto list = QueryAll(db_, "Sets abfragen", kListSets, ScanSet);
  if (!list) return list.error();
  for (model::TrainingSet& set : *list) {
    auto exercises = getSetExercises(set.ID);
    if (!exercises) return exercises.error();
    set.Exercises = std::move(*exercises);
  }
  return list;
}

Result<std::optional<model::TrainingSet>> Store::GetSet(int64_t id) {
  auto set = QueryOne(db_, "Set abfragen", kGetSet, ScanSet, id);
  if (!set || !*set) return set;
  auto exercises = getSetExercises(id);
  if (!exercises) return exercises.error();
  (*set)->Exercises = std::move(*exercises);
  return set;
}

// All of a set's statements in the writer's savepoint: all or nothing.
Result<std::optional<model::TrainingSet>> Store::CreateSet(const model::CreateSetRequest& req) {
  int64_t id = 0;
  Status s = writer_.Run("Transaktion starten", "Transaktion committen",
                         [&](sqlite::Handle conn) -> Status {
                           if (Status c = CheckExercises(conn, req.ExerciseIDs); !c) return c;
                           auto created = ExecInsert(conn, "Set erstellen", kCreateSet, req.Name);
                           if (!created) return created.error();
                           id = *created;
                           return LinkExercises(conn, id, req.ExerciseIDs);
                         });
  if (!s) return s.error();
  return GetSet(id);
}

Result<std::optional<model::TrainingSet>> Store::UpdateSet(int64_t id,
                                                           const model::UpdateSetRequest& req) {
  bool found = false;
  Status s = writer_.Run(
      "Transaktion starten", "Transaktion committen", [&](sqlite::Handle conn) -> Status {
        // The set comes first: a missing set is 404 whatever the exercise list holds.
        auto live = QueryExists(conn, "Set prüfen", kSetLive, id);
        if (!live) return live.error();
        if (!*live) return Ok();
        if (Status c = CheckExercises(conn, req.ExerciseIDs); !c) return c;
        auto updated = ExecChanges(conn, "Set aktualisieren", kUpdateSet, req.Name, id);
        if (!updated) return updated.error();
        auto unlinked = ExecChanges(conn, "Set-Übungen löschen", kUnlinkExercises, id);
        if (!unlinked) return unlinked.error();
        if (Status c = LinkExercises(conn, id, req.ExerciseIDs); !c) return c;
        found = true;
        return Ok();
      });
  if (!s) return s.error();
  if (!found) return std::optional<model::TrainingSet>();
  // Sessions show their set's name.
  cache_.InvalidateKind(ReadTag::Kind::kSession);
  cache_.Invalidate({ReadTag::Sessions()});
  return GetSet(id);
}

// Sessions show the set's name, deleted or not: nothing cached changes.
Status Store::SoftDeleteSet(int64_t id) {
  return writer_.Run("Set löschen", "Set löschen", [&](sqlite::Handle conn) -> Status {
    return SoftDelete(conn, "Set löschen", kSoftDeleteSet, id);
  });
}

Result<std::vector<model::Exercise>> Store::getSetExercises(int64_t setID) {
  return QueryAll(db_, "Set-Übungen abfragen", kGetSetExercises, ScanExercise, setID);
}

}  // namespace ferlavo::store
