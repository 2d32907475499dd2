/*
 * Checks a parsed exchange document and rewrites it so that records refer to each other by list
 * position instead of by name, with times as UTC seconds. Validate refuses a wrong format or
 * version at once, then goes through exercises, sets and sessions in that order, because each step
 * looks names up in the keys gathered before. Findings go into one shared Problems object, and a
 * result is returned only if it stays empty. Strings are moved out along the way, so the document
 * is used up.
 */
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

std::optional<int64_t> UTCSecondsFromRFC3339(std::string_view text) {
  Time t;
  if (!json::detail::ParseTime(text, t)) return std::nullopt;
  int64_t secs = t.unix_seconds;  // the fraction is cut off: stored times have whole seconds
  // Rounds down for times before 1970: -1 gives -86400 / 86400 = -1, the day before the epoch,
  // where plain division would give 0.
  int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  // Tested on the UTC date, since an offset can carry a time over the year's edge:
  // 9999-12-31T23:59:59-01:00 falls in year 10000. StoredTime relies on this range for its
  // four-digit year.
  if (y < 1 || y > 9999) return std::nullopt;
  return secs;
}

std::string StoredTime(int64_t utc_seconds) {
  const int64_t secs = utc_seconds;
  int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  // Never negative, thanks to the rounding above: for -1 it is -1 + 86400 = 86399, which prints as
  // 1969-12-31 23:59:59.
  int64_t rest = secs - days * 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(y), m, d,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
  return std::string(buf);
}

// The offset is folded into UTC: 2024-05-01T01:30:00+02:00 becomes "2024-04-30 23:30:00".
std::optional<std::string> StoredTimeFromRFC3339(std::string_view text) {
  std::optional<int64_t> secs = UTCSecondsFromRFC3339(text);
  if (!secs) return std::nullopt;
  return StoredTime(*secs);
}

namespace {

std::string Quoted(std::string_view name) { return "„" + std::string(name) + "“"; }

// Every problem found, the first one kept in full.
class Problems {
 public:
  void Add(std::string message) {
    // Later messages are only counted, so a file with thousands of errors still gives a short
    // text.
    if (count_++ == 0) first_ = std::move(message);
  }
  Status Result() const {
    if (count_ == 0) return Ok();
    if (count_ == 1) return Error(first_);
    // The ending follows the number of further errors: two problems give "(und 1 weiterer
    // Fehler)", three give "(und 2 weitere Fehler)".
    return Error(first_ + " (und " + std::to_string(count_ - 1) + " weitere" +
                 (count_ == 2 ? "r Fehler)" : " Fehler)"));
  }

 private:
  std::string first_;
  size_t count_ = 0;
};

// The document's exercises, checked; the first under each name key stands for the later ones.
// A bad item is still in the file: what refers to it is not reported again, so its key is
// known, though not stored.
struct CheckedExercises {
  // Holds bad items too, so a position here equals the position in the file and the indexes in
  // by_key stay right.
  std::vector<ValidImport::Exercise> list;
  std::unordered_map<std::string, size_t> by_key;  // key to the first with it
};

CheckedExercises CheckExercises(std::vector<ImportExercise>& exercises, Problems& problems) {
  CheckedExercises out;
  for (size_t i = 0; i < exercises.size(); ++i) {
    ImportExercise& e = exercises[i];
    std::string key = NameKey(e.Name);
    // emplace leaves an existing entry alone, so equal keys at positions 0 and 4 both yield 0.
    const size_t first = out.by_key.emplace(key, i).first->second;
    // A copy, because Validate trims the name and fills in the step, while the message below
    // quotes the name as the file has it.
    CreateExerciseRequest req{e.Name, e.Description, e.MuscleGroup, e.WeightStepKg};
    if (Status v = req.Validate(); !v) {
      problems.Add("Übung " + std::to_string(i + 1) + " (" + Quoted(e.Name) +
                   "): " + v.error().Text());
    }
    // value_or matters only for a refused item: Validate returns before filling in the step when
    // the name or the group is bad.
    out.list.push_back({std::move(req.Name), std::move(key), std::move(e.MuscleGroup),
                        std::move(e.Description), req.WeightStepKg.value_or(2.5), e.Deleted,
                        first});
  }
  return out;
}

struct CheckedSets {
  std::vector<ValidImport::Set> list;
  std::unordered_map<std::string, size_t> by_key;
};

CheckedSets CheckSets(std::vector<ImportSet>& sets, const CheckedExercises& exercises,
                      Problems& problems) {
  CheckedSets out;
  for (size_t i = 0; i < sets.size(); ++i) {
    ImportSet& s = sets[i];
    std::string label = "Set " + std::to_string(i + 1) + " (" + Quoted(s.Name) + "): ";
    ValidImport::Set valid;
    valid.Key = NameKey(s.Name);
    valid.First = out.by_key.emplace(valid.Key, i).first->second;
    valid.Deleted = s.Deleted;
    valid.Name = s.Name;
    // The branches exclude each other: a set with a bad name gets that one message and its
    // exercises aren't looked at.
    if (Status v = ValidateName(valid.Name); !v) {
      problems.Add(label + v.error().Text());
    } else if (s.Exercises.empty() && !s.Deleted) {
      // A deleted set may have lost its exercises; a live one is a template and needs one.
      problems.Add(label + "Mindestens eine Übung erforderlich");
    } else {
      // Holds positions, not names, so two spellings with the same key count as a repetition.
      std::unordered_set<size_t> seen;
      for (const std::string& ex : s.Exercises) {
        auto found = exercises.by_key.find(NameKey(ex));
        if (found == exercises.by_key.end()) {
          problems.Add(label + "Übung " + Quoted(ex) + " fehlt in der Datei");
        } else if (!seen.insert(found->second).second) {
          problems.Add(label + "Übung " + Quoted(ex) + " ist mehrfach im Set");
        } else {
          valid.Exercises.push_back(found->second);
        }
      }
    }
    // Stored even after a problem, to keep positions in step with by_key.
    out.list.push_back(std::move(valid));
  }
  return out;
}

std::vector<ValidImport::Session> CheckSessions(std::vector<ImportSession>& sessions,
                                                const std::vector<std::string>& log_names,
                                                const CheckedExercises& exercises,
                                                const CheckedSets& sets, Problems& problems) {
  // The exercise of each name the logs use, or none when the file lacks it.
  constexpr size_t kMissing = static_cast<size_t>(-1);
  // Each name in the table is resolved once, however many logs use it. A missing one is reported
  // at the logs that use it, so a name without logs raises no problem.
  std::vector<size_t> log_exercise(log_names.size(), kMissing);
  for (size_t n = 0; n < log_names.size(); ++n) {
    auto found = exercises.by_key.find(NameKey(log_names[n]));
    if (found != exercises.by_key.end()) log_exercise[n] = found->second;
  }
  std::vector<ValidImport::Session> out;
  out.reserve(sessions.size());
  for (size_t i = 0; i < sessions.size(); ++i) {
    ImportSession& s = sessions[i];
    ValidImport::Session& v = out.emplace_back();
    std::optional<int64_t> started = UTCSecondsFromRFC3339(s.StartedAt);
    // The label shows the UTC day when the start can be read, otherwise the text as given.
    std::string label = "Session " + std::to_string(i + 1) + " (" +
                        (started ? StoredTime(*started).substr(0, 10) : Quoted(s.StartedAt)) + ")";
    if (!started) {
      problems.Add(label + ": Startzeit ist keine RFC-3339-Zeit");
    } else {
      v.StartedAt = *started;
    }
    if (s.EndedAt) {
      // No end time means the session is still open; one that is given but unreadable is a
      // problem.
      v.EndedAt = UTCSecondsFromRFC3339(*s.EndedAt);
      if (!v.EndedAt) problems.Add(label + ": Endzeit ist keine RFC-3339-Zeit");
    }
    if (auto set = sets.by_key.find(NameKey(s.SetName)); set != sets.by_key.end()) {
      v.Set = set->second;
    } else {
      problems.Add(label + ": Set " + Quoted(s.SetName) + " fehlt in der Datei");
    }
    v.Note = std::move(s.Note);
    v.Logs.reserve(s.Logs.size());
    // Belongs to one session and pairs exercise with number: number 1 may occur once under each
    // exercise. Duplicate exercise entries share their first position and so count together.
    std::set<std::pair<size_t, int64_t>> numbers;
    for (size_t j = 0; j < s.Logs.size(); ++j) {
      ImportLog& l = s.Logs[j];
      std::string log_label = label + ", Satz " + std::to_string(j + 1) + ": ";
      // l.Name is an index into log_names, not a text.
      const size_t exercise = log_exercise[l.Name];
      if (exercise == kMissing) {
        problems.Add(log_label + "Übung " + Quoted(log_names[l.Name]) + " fehlt in der Datei");
        continue;
      }
      // Applies the rules of an ordinary log request; only set number, weight and reps come from
      // the file.
      CreateLogRequest req{0, l.SetNumber, l.WeightKg, l.Reps, ""};
      if (Status r = req.Validate(); !r) {
        problems.Add(log_label + r.error().Text());
        // As with the checks below, the first failure ends this log, so it adds at most one
        // problem.
        continue;
      }
      if (!numbers.emplace(exercise, l.SetNumber).second) {
        problems.Add(log_label + "Satz " + std::to_string(l.SetNumber) +
                     " für diese Übung existiert bereits");
        continue;
      }
      if (!l.LoggedAt) {
        problems.Add(log_label + "Zeitpunkt ist keine RFC-3339-Zeit");
        continue;
      }
      // Bad logs are left out, unlike exercises and sets, because nothing here refers to a log by
      // position.
      v.Logs.push_back({exercise, l.SetNumber, l.WeightKg, l.Reps, std::move(l.Note), *l.LoggedAt});
    }
    // Done with: the session's logs are not held twice.
    std::vector<ImportLog>().swap(s.Logs);
  }
  return out;
}

}  // namespace

// Callable only on an rvalue, as the checks move notes, descriptions and logs out of the document,
// even when it is refused.
Result<ValidImport> ImportDocument::Validate() && {
  if (Format != "ferlavo") return Error("Keine Ferlavo-Datei: \"format\" muss \"ferlavo\" sein");
  if (Version != 1) {
    return Error("Version " + std::to_string(Version) + " wird nicht unterstützt (erwartet: 1)");
  }
  Problems problems;
  CheckedExercises exercises = CheckExercises(Exercises, problems);
  CheckedSets sets = CheckSets(Sets, exercises, problems);
  std::vector<ValidImport::Session> sessions =
      CheckSessions(Sessions, LogNames, exercises, sets, problems);
  // One problem anywhere refuses the whole file, so the incomplete entries kept for their
  // positions don't reach the caller.
  if (Status s = problems.Result(); !s) return s.error();
  ValidImport valid;
  valid.Exercises = std::move(exercises.list);
  valid.Sets = std::move(sets.list);
  valid.Sessions = std::move(sessions);
  return valid;
}

}  // namespace ferlavo::model
