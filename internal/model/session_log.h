/*
 * Holds the data of workouts: sessions with their logs, the request bodies and the statistics
 * line. The types give their JSON names in a Fields template that hands name and member to a
 * visitor. The record's type is a template parameter of its own, so one list can serve const and
 * mutable records. Validate changes nothing in a request and is meant to run once the members are
 * filled.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors/error.h"
#include "platform/json/json.h"
#include "platform/time/time.h"

namespace ferlavo::model {

// One performed set within a session.
struct SessionLog {
  int64_t ID = 0;
  int64_t SessionID = 0;
  int64_t ExerciseID = 0;
  std::string ExerciseName;
  int64_t SetNumber = 0;
  double WeightKg = 0;
  int64_t Reps = 0;
  std::string Note;
  Time LoggedAt;

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("id", r.ID);
    v("session_id", r.SessionID);
    v("exercise_id", r.ExerciseID);
    v("exercise_name", r.ExerciseName);
    v("set_number", r.SetNumber);
    v("weight_kg", r.WeightKg);
    v("reps", r.Reps);
    v("note", r.Note);
    v("logged_at", r.LoggedAt);
  }
};

// One workout.
struct Session {
  int64_t ID = 0;
  int64_t SetID = 0;
  std::string SetName;
  Time StartedAt;
  // No value while the session is open.
  std::optional<Time> EndedAt;
  std::string Note;
  std::vector<SessionLog> Logs;  // filled when a single session is read

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("id", r.ID);
    v("set_id", r.SetID);
    v("set_name", r.SetName);
    v("started_at", r.StartedAt);
    v("ended_at", r.EndedAt, json::kOmitEmpty);
    v("note", r.Note);
    v("logs", r.Logs, json::kOmitEmpty);
  }
};

struct CreateSessionRequest {
  int64_t SetID = 0;

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("set_id", r.SetID);
  }
};

// The body of the end request.
struct EndSessionRequest {
  std::string Note;

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("note", r.Note);
  }
};

struct CreateLogRequest {
  int64_t ExerciseID = 0;
  // Starts at 0, which Validate refuses, so a request left at its defaults is not accepted as a
  // log.
  int64_t SetNumber = 0;
  // 0 is a valid weight, so this struct cannot tell a weight left out from one given as 0.
  double WeightKg = 0;
  int64_t Reps = 0;
  std::string Note;

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("exercise_id", r.ExerciseID);
    v("set_number", r.SetNumber);
    v("weight_kg", r.WeightKg);
    v("reps", r.Reps);
    v("note", r.Note);
  }

  // ExerciseID and Note are not looked at; a success does not say that the exercise exists.
  Status Validate() const;
};

// Every field optional: absent or null is "not given"; 0 and "" are given.
struct UpdateLogRequest {
  std::optional<double> WeightKg;
  std::optional<int64_t> Reps;
  std::optional<std::string> Note;

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("weight_kg", r.WeightKg);
    v("reps", r.Reps);
    v("note", r.Note);
  }

  // A request that gives no field at all is valid, and so is one with a note alone.
  Status Validate() const;
};

struct LastLogResponse {
  double WeightKg = 0;
  int64_t Reps = 0;

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("weight_kg", r.WeightKg);
    v("reps", r.Reps);
  }
};

// One line of the statistics overview.
struct ExerciseStats {
  int64_t ExerciseID = 0;
  std::string ExerciseName;
  double MaxWeightKg = 0;
  double TotalVolumeKg = 0;
  int64_t TotalSets = 0;
  // In this fixed-width form, comparing the texts also compares the times.
  std::string LastTrained;  // the stored text, "YYYY-MM-DD HH:MM:SS"

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("exercise_id", r.ExerciseID);
    v("exercise_name", r.ExerciseName);
    v("max_weight_kg", r.MaxWeightKg);
    v("total_volume_kg", r.TotalVolumeKg);
    v("total_sets", r.TotalSets);
    v("last_trained", r.LastTrained);
  }
};

}  // namespace ferlavo::model
