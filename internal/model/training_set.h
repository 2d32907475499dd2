#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/model/exercise.h"
#include "platform/errors/error.h"
#include "platform/json/json.h"
#include "platform/time/time.h"

namespace ferlavo::model {

// A named, ordered list of exercises: the template a session starts from.
struct TrainingSet {
  int64_t ID = 0;
  std::string Name;
  std::vector<Exercise> Exercises;
  Time CreatedAt;
  std::optional<Time> DeletedAt;

  // Self is deduced, so one listing serves a const object as well as a mutable one.
  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("id", r.ID);
    v("name", r.Name);
    v("exercises", r.Exercises);
    v("created_at", r.CreatedAt);
    v("deleted_at", r.DeletedAt, json::kOmitEmpty);
  }
};

struct CreateSetRequest {
  std::string Name;
  std::vector<int64_t> ExerciseIDs;

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("name", r.Name);
    v("exercise_ids", r.ExerciseIDs);
  }

  Status Validate();
};

// An update replaces the whole set, so it carries and checks exactly what a create does.
using UpdateSetRequest = CreateSetRequest;

}  // namespace ferlavo::model
