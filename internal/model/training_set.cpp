#include "internal/model/training_set.h"

#include "internal/model/validation.h"

namespace ferlavo::model {

namespace {

// Create and update share one rule set; the ids themselves are the store's business.
Status ValidateSet(std::string& name, const std::vector<int64_t>& exercise_ids) {
  name = TrimSpace(name);
  size_t length = CountCodePoints(name);
  if (length < 1 || length > 100) return Error("Name muss 1–100 Zeichen lang sein");
  if (exercise_ids.empty()) return Error("Mindestens eine Übung erforderlich");
  return Ok();
}

}  // namespace

Status CreateSetRequest::Validate() { return ValidateSet(Name, ExerciseIDs); }

Status UpdateSetRequest::Validate() { return ValidateSet(Name, ExerciseIDs); }

}  // namespace ferlavo::model
