#pragma once

// The exchange document: the whole catalogue, the training sets and the sessions with their
// logs, referring to each other by name. The page's JSON export writes it and the import
// route reads it; docs/ferlavo-export.schema.json describes it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/error.h"
#include "platform/json/json.h"
#include "platform/time/time.h"

namespace ferlavo::model {

struct ImportExercise {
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

struct ImportSet {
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

struct ImportLog {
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

struct ImportSession {
  std::string SetName;
  std::string StartedAt;               // RFC 3339
  std::optional<std::string> EndedAt;  // absent while the session is open
  std::string Note;
  std::vector<ImportLog> Logs;

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("set_name", r.SetName);
    v("started_at", r.StartedAt);
    v("ended_at", r.EndedAt);
    v("note", r.Note);
    v("logs", r.Logs);
  }
};

struct ImportDocument {
  std::string Format;
  int64_t Version = 0;
  std::string ExportedAt;
  std::vector<ImportExercise> Exercises;
  std::vector<ImportSet> Sets;
  std::vector<ImportSession> Sessions;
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

  // Checks every item with the rules of the single routes and fills in what those fill in
  // (trimmed names, the default weight step, times in the stored form), so that the store
  // can write without checking again. The error names the first bad item ("Session 12
  // (2024-03-07), Satz 3: Wiederholungen müssen zwischen 0 und 999 liegen") and how many
  // more there are.
  Status Validate();

  // Filled by Validate: the stored text "YYYY-MM-DD HH:MM:SS" (UTC, whole seconds) of each
  // session's start and end and of each log's time, in document order.
  struct StoredTimes {
    std::string StartedAt;
    std::optional<std::string> EndedAt;
    std::vector<std::string> LoggedAt;
  };
  std::vector<StoredTimes> Times;
};

// What an import wrote and what it found already there, per kind.
struct ImportCount {
  int64_t Created = 0;
  int64_t Skipped = 0;

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("created", r.Created);
    v("skipped", r.Skipped);
  }
};

struct ImportResult {
  ImportCount Exercises;
  ImportCount Sets;
  ImportCount Sessions;
  ImportCount Logs;

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("exercises", r.Exercises);
    v("sets", r.Sets);
    v("sessions", r.Sessions);
    v("logs", r.Logs);
  }
};

// The key under which names are matched: trimmed, letters folded to lower case (ASCII and
// the Latin-1 letters, umlauts included).
std::string NameKey(std::string_view name);

// RFC 3339 text as the stored UTC text "YYYY-MM-DD HH:MM:SS", a fraction cut off; nullopt
// when the text is no RFC 3339 time or its year lies outside 0001..9999.
std::optional<std::string> StoredTimeFromRFC3339(std::string_view text);

}  // namespace ferlavo::model
