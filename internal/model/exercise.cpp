#include "internal/model/exercise.h"

#include "internal/model/validation.h"

namespace ferlavo::model {

Status CreateExerciseRequest::Validate() {
  if (Status s = ValidateName(Name); !s) return s;
  if (!ValidMuscleGroup(MuscleGroup)) return Error("Ungültige Muskelgruppe");
  if (!WeightStepKg) {
    WeightStepKg = 2.5;
  } else if (!(*WeightStepKg > 0)) {  // written so that NaN is refused as well
    return Error("Gewichtsschritt muss > 0 sein");
  }
  return Ok();
}

}  // namespace ferlavo::model
