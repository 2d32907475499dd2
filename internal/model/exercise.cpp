/*
 * Checks an exercise request in the order name, muscle group, weight step and returns the first
 * error; the trimmed name stays in the request even when a later check fails.
 */
#include "internal/model/exercise.h"

#include "internal/model/validation.h"

namespace ferlavo::model {

Status CreateExerciseRequest::Validate() {
  Name = TrimSpace(Name);
  size_t length = CountCodePoints(Name);
  if (length < 1 || length > 100) return Error("Name muss 1–100 Zeichen lang sein");
  if (!ValidMuscleGroup(MuscleGroup)) return Error("Ungültige Muskelgruppe");
  if (!WeightStepKg) {
    WeightStepKg = 2.5;
  } else if (!(*WeightStepKg > 0)) {  // written so that NaN is refused as well
    return Error("Gewichtsschritt muss > 0 sein");
  }
  return Ok();
}

}  // namespace ferlavo::model
