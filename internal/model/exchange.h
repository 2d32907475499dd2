#pragma once

// The exchange document as it is written: the whole catalogue, the training sets and the
// sessions with their logs, referring to each other by name, one record per item. The page's
// JSON export writes this shape (docs/ferlavo-export.schema.json describes it); the tests and
// the benchmarks render it. The server reads it into the compact form of import.h.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.h"

namespace ferlavo::model {

struct ExchangeExercise {
  std::string Name;
  std::string MuscleGroup;
  std::string Description;
  std::optional<double> WeightStepKg;  // absent means 2.5, as for a new exercise
  bool Deleted = false;

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("name", r.Name);
    v("muscle_group", r.MuscleGroup);
    v("description", r.Description);
    v("weight_step_kg", r.WeightStepKg);
    v("deleted", r.Deleted);
  }
};

struct ExchangeSet {
  std::string Name;
  std::string Description;             // training sets keep no description; read and dropped
  std::vector<std::string> Exercises;  // exercise names, in the set's order
  bool Deleted = false;

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("name", r.Name);
    v("description", r.Description);
    v("exercises", r.Exercises);
    v("deleted", r.Deleted);
  }
};

struct ExchangeLog {
  std::string ExerciseName;
  int64_t SetNumber = 0;
  double WeightKg = 0;
  int64_t Reps = 0;
  std::string Note;
  std::string LoggedAt;  // RFC 3339

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("exercise_name", r.ExerciseName);
    v("set_number", r.SetNumber);
    v("weight_kg", r.WeightKg);
    v("reps", r.Reps);
    v("note", r.Note);
    v("logged_at", r.LoggedAt);
  }
};

struct ExchangeSession {
  std::string SetName;
  std::string StartedAt;               // RFC 3339
  std::optional<std::string> EndedAt;  // absent while the session is open
  std::string Note;
  std::vector<ExchangeLog> Logs;

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("set_name", r.SetName);
    v("started_at", r.StartedAt);
    v("ended_at", r.EndedAt);
    v("note", r.Note);
    v("logs", r.Logs);
  }
};

struct ExchangeDocument {
  std::string Format;
  int64_t Version = 0;
  std::string ExportedAt;
  std::vector<ExchangeExercise> Exercises;
  std::vector<ExchangeSet> Sets;
  std::vector<ExchangeSession> Sessions;
  // The browser's device settings (unit, plans, …): theirs alone, the import reads past them.
  std::optional<json::Ignored> Settings;

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("format", r.Format);
    v("version", r.Version);
    v("exported_at", r.ExportedAt);
    v("exercises", r.Exercises);
    v("sets", r.Sets);
    v("sessions", r.Sessions);
    v("settings", r.Settings, json::kOmitEmpty);
  }
};

}  // namespace ferlavo::model
