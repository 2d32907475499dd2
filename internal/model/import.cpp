#include "internal/model/import.h"

#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "internal/model/exercise.h"
#include "internal/model/session_log.h"
#include "internal/model/validation.h"

namespace ferlavo::model {

std::optional<std::string> StoredTimeFromRFC3339(std::string_view text) {
  Time t;
  if (!json::detail::ParseTime(text, t)) return std::nullopt;
  int64_t secs = t.unix_seconds;  // the fraction is cut off: stored times have whole seconds
  int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  int64_t rest = secs - days * 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  if (y < 1 || y > 9999) return std::nullopt;
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(y), m, d,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
  return std::string(buf);
}

namespace {

std::string Quoted(std::string_view name) { return "„" + std::string(name) + "“"; }

// Every problem found, the first one kept in full.
class Problems {
 public:
  void Add(std::string message) {
    if (count_++ == 0) first_ = std::move(message);
  }
  Status Result() const {
    if (count_ == 0) return Ok();
    if (count_ == 1) return Error(first_);
    return Error(first_ + " (und " + std::to_string(count_ - 1) + " weitere" +
                 (count_ == 2 ? "r Fehler)" : " Fehler)"));
  }

 private:
  std::string first_;
  size_t count_ = 0;
};

// The name keys of the document's exercises; two entries with one key are one exercise.
std::unordered_set<std::string> CheckExercises(std::vector<ImportExercise>& exercises,
                                               Problems& problems) {
  std::unordered_set<std::string> keys;
  for (size_t i = 0; i < exercises.size(); ++i) {
    ImportExercise& e = exercises[i];
    CreateExerciseRequest req{e.Name, e.Description, e.MuscleGroup, e.WeightStepKg};
    std::string label = "Übung " + std::to_string(i + 1) + " (" + Quoted(e.Name) + "): ";
    // A bad item is still in the file: what refers to it is not reported again.
    keys.insert(NameKey(e.Name));
    if (Status v = req.Validate(); !v) {
      problems.Add(label + v.error().Text());
      continue;
    }
    e.Name = req.Name;
    e.WeightStepKg = req.WeightStepKg;
  }
  return keys;
}

std::unordered_set<std::string> CheckSets(std::vector<ImportSet>& sets,
                                          const std::unordered_set<std::string>& exercises,
                                          Problems& problems) {
  std::unordered_set<std::string> keys;
  for (size_t i = 0; i < sets.size(); ++i) {
    ImportSet& s = sets[i];
    std::string label = "Set " + std::to_string(i + 1) + " (" + Quoted(s.Name) + "): ";
    keys.insert(NameKey(s.Name));
    std::string name = TrimSpace(s.Name);
    size_t length = CountCodePoints(name);
    if (length < 1 || length > 100) {
      problems.Add(label + "Name muss 1–100 Zeichen lang sein");
      continue;
    }
    s.Name = name;
    // A deleted set may have lost its exercises; a live one is a template and needs one.
    if (s.Exercises.empty() && !s.Deleted) {
      problems.Add(label + "Mindestens eine Übung erforderlich");
      continue;
    }
    std::unordered_set<std::string> seen;
    for (const std::string& ex : s.Exercises) {
      std::string key = NameKey(ex);
      if (!exercises.count(key)) {
        problems.Add(label + "Übung " + Quoted(ex) + " fehlt in der Datei");
      } else if (!seen.insert(key).second) {
        problems.Add(label + "Übung " + Quoted(ex) + " ist mehrfach im Set");
      }
    }
  }
  return keys;
}

void CheckSessions(std::vector<ImportSession>& sessions,
                   const std::unordered_set<std::string>& exercises,
                   const std::unordered_set<std::string>& sets,
                   std::vector<ImportDocument::StoredTimes>& times, Problems& problems) {
  times.assign(sessions.size(), {});
  for (size_t i = 0; i < sessions.size(); ++i) {
    const ImportSession& s = sessions[i];
    ImportDocument::StoredTimes& t = times[i];
    std::optional<std::string> started = StoredTimeFromRFC3339(s.StartedAt);
    std::string label = "Session " + std::to_string(i + 1) + " (" +
                        (started ? started->substr(0, 10) : Quoted(s.StartedAt)) + ")";
    if (!started) {
      problems.Add(label + ": Startzeit ist keine RFC-3339-Zeit");
    } else {
      t.StartedAt = *started;
    }
    if (s.EndedAt) {
      t.EndedAt = StoredTimeFromRFC3339(*s.EndedAt);
      if (!t.EndedAt) problems.Add(label + ": Endzeit ist keine RFC-3339-Zeit");
    }
    if (!sets.count(NameKey(s.SetName))) {
      problems.Add(label + ": Set " + Quoted(s.SetName) + " fehlt in der Datei");
    }
    t.LoggedAt.resize(s.Logs.size());
    std::set<std::pair<std::string, int64_t>> numbers;
    for (size_t j = 0; j < s.Logs.size(); ++j) {
      const ImportLog& l = s.Logs[j];
      std::string log_label = label + ", Satz " + std::to_string(j + 1) + ": ";
      std::string key = NameKey(l.ExerciseName);
      if (!exercises.count(key)) {
        problems.Add(log_label + "Übung " + Quoted(l.ExerciseName) + " fehlt in der Datei");
        continue;
      }
      CreateLogRequest req{0, l.SetNumber, l.WeightKg, l.Reps, l.Note};
      if (Status v = req.Validate(); !v) {
        problems.Add(log_label + v.error().Text());
        continue;
      }
      if (!numbers.emplace(key, l.SetNumber).second) {
        problems.Add(log_label + "Satz " + std::to_string(l.SetNumber) +
                     " für diese Übung existiert bereits");
        continue;
      }
      std::optional<std::string> logged = StoredTimeFromRFC3339(l.LoggedAt);
      if (!logged) {
        problems.Add(log_label + "Zeitpunkt ist keine RFC-3339-Zeit");
        continue;
      }
      t.LoggedAt[j] = *logged;
    }
  }
}

}  // namespace

Status ImportDocument::Validate() {
  if (Format != "ferlavo") return Error("Keine Ferlavo-Datei: \"format\" muss \"ferlavo\" sein");
  if (Version != 1) {
    return Error("Version " + std::to_string(Version) + " wird nicht unterstützt (erwartet: 1)");
  }
  Problems problems;
  std::unordered_set<std::string> exercises = CheckExercises(Exercises, problems);
  std::unordered_set<std::string> sets = CheckSets(Sets, exercises, problems);
  CheckSessions(Sessions, exercises, sets, Times, problems);
  return problems.Result();
}

}  // namespace ferlavo::model
