/*
 * Validates the bodies that create and change a log, returning the first broken rule; both go
 * through the same range tests and messages, so their limits cannot drift apart.
 */
#include "internal/model/session_log.h"

namespace ferlavo::model {

namespace {

constexpr const char* kWeightRange = "Gewicht muss zwischen 0 und 999 kg liegen";
constexpr const char* kRepsRange = "Wiederholungen müssen zwischen 0 und 999 liegen";

// Written as positive range tests so that NaN fails too.
bool ValidWeight(double kg) { return kg >= 0 && kg <= 999; }
bool ValidReps(int64_t reps) { return reps >= 0 && reps <= 999; }

}  // namespace

Status CreateLogRequest::Validate() const {
  if (SetNumber < 1) return Error("Satznummer muss ≥ 1 sein");
  if (!ValidWeight(WeightKg)) return Error(kWeightRange);
  if (!ValidReps(Reps)) return Error(kRepsRange);
  return Ok();
}

Status UpdateLogRequest::Validate() const {
  // An absent field passes unchecked. Presence is tested first, since reading an empty optional is
  // undefined.
  if (WeightKg && !ValidWeight(*WeightKg)) return Error(kWeightRange);
  if (Reps && !ValidReps(*Reps)) return Error(kRepsRange);
  return Ok();
}

}  // namespace ferlavo::model
