#pragma once

// The import of an exchange document (exchange.h): read, validated, and what was written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/error.h"
#include "platform/json/json.h"
#include "platform/time/time.h"

namespace ferlavo::model {

// The exchange document as the import reads it (its layout is that of exchange.h): the
// catalogue and the sets as they are, the sessions with their logs in a compact form, so that
// a document of 60 MiB fits beside its text. Logs name their exercise by index into LogNames,
// and carry their time as seconds.
struct ImportExercise {
  std::string Name;
  std::string MuscleGroup;
  std::string Description;
  std::optional<double> WeightStepKg;  // absent means 2.5, as for a new exercise
  bool Deleted = false;
};

struct ImportSet {
  std::string Name;                    // training sets keep no description: it is not kept
  std::vector<std::string> Exercises;  // exercise names, in the set's order
  bool Deleted = false;
};

struct ImportLog {
  uint32_t Name = 0;  // the exercise's name: ImportDocument::LogNames[Name]
  int64_t SetNumber = 0;
  double WeightKg = 0;
  int64_t Reps = 0;
  std::string Note;
  std::optional<int64_t> LoggedAt;  // UTC seconds; absent when the text was no valid time
};

struct ImportSession {
  std::string SetName;
  std::string StartedAt;               // RFC 3339, as written: a bad one is quoted back
  std::optional<std::string> EndedAt;  // absent while the session is open
  std::string Note;
  std::vector<ImportLog> Logs;
};

struct ValidImport;

struct ImportDocument {
  std::string Format;
  int64_t Version = 0;
  std::string ExportedAt;
  std::vector<ImportExercise> Exercises;
  std::vector<ImportSet> Sets;
  std::vector<ImportSession> Sessions;
  // Every exercise name the logs use, as spelled, once.
  std::vector<std::string> LogNames;

  // Reads the document from JSON text as strictly as json::Decode reads a record: unknown
  // members, wrong types, fractions for integers fail; names match exactly, else without
  // regard to ASCII case; the later of two equal members counts; null leaves a field as it
  // is and empties a list or an optional. Reads the text once, building no tree.
  static Result<ImportDocument> Read(std::string_view body);

  // Checks every item with the rules of the single routes and gives what the store writes:
  // trimmed names, the default weight step, references by position, times in the stored
  // form. The error names the first bad item ("Session 12 (2024-03-07), Satz 3:
  // Wiederholungen müssen zwischen 0 und 999 liegen") and how many more there are. The
  // document's logs move into the result as each session is done, so that the two are not
  // held whole at once: the document is used up.
  Result<ValidImport> Validate() &&;
};

// A document that passed validation, in the shape the store writes it. References are
// positions in the lists; the first item under a name key stands for every later one.
struct ValidImport {
  struct Exercise {
    std::string Name;  // trimmed
    std::string Key;   // NameKey(Name)
    std::string MuscleGroup;
    std::string Description;
    double WeightStepKg = 2.5;
    bool Deleted = false;
    size_t First = 0;  // the first exercise of the document with this key
  };
  struct Set {
    std::string Name;  // trimmed
    std::string Key;
    bool Deleted = false;
    size_t First = 0;               // the first set of the document with this key
    std::vector<size_t> Exercises;  // in the set's order
  };
  struct Log {
    size_t Exercise = 0;
    int64_t SetNumber = 0;
    double WeightKg = 0;
    int64_t Reps = 0;
    std::string Note;
    int64_t LoggedAt = 0;  // UTC seconds
  };
  struct Session {
    size_t Set = 0;
    int64_t StartedAt = 0;  // UTC seconds
    std::optional<int64_t> EndedAt;
    std::string Note;
    std::vector<Log> Logs;
  };

  std::vector<Exercise> Exercises;
  std::vector<Set> Sets;
  std::vector<Session> Sessions;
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
  // One per session of the document, in its order: the id of the session created for it, or
  // of the stored one it matched and was skipped for. A device that delivers a training it
  // recorded offline finds its session's id here, also when the delivery is repeated.
  std::vector<int64_t> SessionIDs;

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("exercises", r.Exercises);
    v("sets", r.Sets);
    v("sessions", r.Sessions);
    v("logs", r.Logs);
    v("session_ids", r.SessionIDs);
  }
};

// The key under which names are matched: trimmed, every code point replaced by its simple
// Unicode case folding (name_key.cpp says why; the browser's preview keys names alike).
std::string NameKey(std::string_view name);

// RFC 3339 text as UTC seconds, a fraction cut off; nullopt when the text is no RFC 3339
// time or its year (in UTC) lies outside 0001..9999.
std::optional<int64_t> UTCSecondsFromRFC3339(std::string_view text);

// UTC seconds (years 0001..9999) as the stored text "YYYY-MM-DD HH:MM:SS".
std::string StoredTime(int64_t utc_seconds);

// RFC 3339 text as the stored UTC text; nullopt as for UTCSecondsFromRFC3339.
std::optional<std::string> StoredTimeFromRFC3339(std::string_view text);

}  // namespace ferlavo::model
