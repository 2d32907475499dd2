#include "internal/model/training_set.h"

#include <unordered_set>

#include "internal/model/validation.h"

namespace ferlavo::model {

namespace {

// Create and update share one rule set. Existence of the ids is the store's business; a
// repeated id is the client's mistake and would only fail later at the primary key.
Status ValidateSet(std::string& name, const std::vector<int64_t>& exercise_ids) {
  if (Status s = ValidateName(name); !s) return s;
  if (exercise_ids.empty()) return Error("Mindestens eine Übung erforderlich");
  std::unordered_set<int64_t> seen;
  seen.reserve(exercise_ids.size());
  for (int64_t id : exercise_ids) {
    if (!seen.insert(id).second) {
      return Error("Übung " + std::to_string(id) + " ist mehrfach im Set");
    }
  }
  return Ok();
}

}  // namespace

Status CreateSetRequest::Validate() { return ValidateSet(Name, ExerciseIDs); }

}  // namespace ferlavo::model
