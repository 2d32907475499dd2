#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/errors/error.h"
#include "platform/json/json.h"
#include "platform/time/time.h"

namespace ferlavo::model {

// One row of the exercise catalogue.
struct Exercise {
  int64_t ID = 0;
  std::string Name;
  std::string Description;
  std::string MuscleGroup;
  double WeightStepKg = 0;
  Time CreatedAt;
  Time UpdatedAt;
  std::optional<Time> DeletedAt;  // set once by soft deletion

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("id", r.ID);
    v("name", r.Name);
    v("description", r.Description);
    v("muscle_group", r.MuscleGroup);
    v("weight_step_kg", r.WeightStepKg);
    v("created_at", r.CreatedAt);
    v("updated_at", r.UpdatedAt);
    v("deleted_at", r.DeletedAt, json::kOmitEmpty);
  }
};

// The body of both create and replace.
struct CreateExerciseRequest {
  std::string Name;
  std::string Description;
  std::string MuscleGroup;
  std::optional<double> WeightStepKg;  // absent means 2.5, filled in by Validate

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("name", r.Name);
    v("description", r.Description);
    v("muscle_group", r.MuscleGroup);
    v("weight_step_kg", r.WeightStepKg);
  }

  // Trims the name and fills in the weight step; the error text is the client's message.
  Status Validate();
};

}  // namespace ferlavo::model
