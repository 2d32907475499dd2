// Reading an exchange document from its JSON events straight into the compact records of
// import.h, with the strict rules of json::Decode: the text is read once and no tree is built,
// so a large document costs about its records, not many times its text.

#include <charconv>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/model/import.h"
#include "platform/json/json.h"
#include "platform/text/text.h"

namespace ferlavo::model {

namespace {

// The records of the document and their members, as the document names them.
enum class Record { kDocument, kExercise, kSet, kSession, kLog };

enum class Member {
  kNone,
  // document
  kFormat,
  kVersion,
  kExportedAt,
  kExercises,
  kSets,
  kSessions,
  kSettings,
  // exercise
  kName,
  kMuscleGroup,
  kDescription,
  kWeightStep,
  kDeleted,
  // set (also kName, kDescription, kDeleted)
  kSetExercises,
  // session
  kSetName,
  kStartedAt,
  kEndedAt,
  kNote,
  kLogs,
  // log (also kNote)
  kExerciseName,
  kSetNumber,
  kWeight,
  kReps,
  kLoggedAt,
};

struct MemberName {
  std::string_view name;
  Member member;
};

constexpr MemberName kDocumentMembers[] = {
    {"format", Member::kFormat},
    {"version", Member::kVersion},
    {"exported_at", Member::kExportedAt},
    {"exercises", Member::kExercises},
    {"sets", Member::kSets},
    {"sessions", Member::kSessions},
    {"settings", Member::kSettings},
};
constexpr MemberName kExerciseMembers[] = {
    {"name", Member::kName},
    {"muscle_group", Member::kMuscleGroup},
    {"description", Member::kDescription},
    {"weight_step_kg", Member::kWeightStep},
    {"deleted", Member::kDeleted},
};
constexpr MemberName kSetMembers[] = {
    {"name", Member::kName},
    {"description", Member::kDescription},
    {"exercises", Member::kSetExercises},
    {"deleted", Member::kDeleted},
};
constexpr MemberName kSessionMembers[] = {
    {"set_name", Member::kSetName}, {"started_at", Member::kStartedAt},
    {"ended_at", Member::kEndedAt}, {"note", Member::kNote},
    {"logs", Member::kLogs},
};
constexpr MemberName kLogMembers[] = {
    {"exercise_name", Member::kExerciseName},
    {"set_number", Member::kSetNumber},
    {"weight_kg", Member::kWeight},
    {"reps", Member::kReps},
    {"note", Member::kNote},
    {"logged_at", Member::kLoggedAt},
};

template <size_t N>
Member Find(const MemberName (&names)[N], std::string_view key) {
  // An exact name wins over one that differs only in ASCII case.
  for (const MemberName& m : names) {
    if (m.name == key) return m.member;
  }
  for (const MemberName& m : names) {
    if (text::EqualFoldASCII(m.name, key)) return m.member;
  }
  return Member::kNone;
}

Member FindMember(Record r, std::string_view key) {
  switch (r) {
    case Record::kDocument:
      return Find(kDocumentMembers, key);
    case Record::kExercise:
      return Find(kExerciseMembers, key);
    case Record::kSet:
      return Find(kSetMembers, key);
    case Record::kSession:
      return Find(kSessionMembers, key);
    case Record::kLog:
      return Find(kLogMembers, key);
  }
  return Member::kNone;
}

// What a value event is, for the messages.
enum class Got { kNull, kBool, kNumber, kString, kArray, kObject };

Error Mismatch(std::string_view expected, Got got) {
  static constexpr std::string_view kNames[] = {"null", "Wahrheitswert", "Zahl",
                                                "Text", "Liste",         "Objekt"};
  return Error("JSON: " + std::string(expected) + " erwartet, " +
               std::string(kNames[static_cast<size_t>(got)]) + " gefunden");
}

Status ParseInteger(std::string_view literal, int64_t& out) {
  int64_t n = 0;
  auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), n);
  if (ec == std::errc::result_out_of_range) {
    return Error("JSON: Zahl " + std::string(literal) + " außerhalb des Wertebereichs");
  }
  if (ec != std::errc() || ptr != literal.data() + literal.size()) {
    return Error("JSON: " + std::string(literal) + " ist keine ganze Zahl");
  }
  out = n;
  return Ok();
}

// The reader: a stack of the open containers; values go into the innermost record, which is
// always the last of its list.
class DocumentReader : public json::Events {
 public:
  ImportDocument& doc() { return doc_; }

  Status ObjectBegin() override {
    if (Skipping()) return Ok();
    if (open_.empty()) return Open(Record::kDocument, false);
    Frame& top = open_.back();
    if (top.list) return Element(Got::kObject);
    return Mismatch(Expected(top.member), Got::kObject);  // no member holds a single record
  }

  Status ObjectEnd() override {
    if (Skipped()) return Ok();
    if (open_.back().record == Record::kLog) FinishLog();
    open_.pop_back();
    if (!open_.empty()) open_.back().member = Member::kNone;
    return Ok();
  }

  Status ArrayBegin() override {
    if (Skipping()) return Ok();
    if (open_.empty()) return Mismatch("Objekt", Got::kArray);
    Frame& top = open_.back();
    if (top.list) return Element(Got::kArray);
    switch (top.member) {
      case Member::kExercises:
        doc_.Exercises.clear();
        return Open(Record::kExercise, true);
      case Member::kSets:
        doc_.Sets.clear();
        return Open(Record::kSet, true);
      case Member::kSessions:
        doc_.Sessions.clear();
        return Open(Record::kSession, true);
      case Member::kLogs:
        doc_.Sessions.back().Logs.clear();
        return Open(Record::kLog, true);
      case Member::kSetExercises:
        doc_.Sets.back().Exercises.clear();
        // A list of names: its record is the set it belongs to.
        open_.push_back({Record::kSet, true, Member::kSetExercises, true});
        return Ok();
      default:
        return Mismatch(Expected(top.member), Got::kArray);
    }
  }

  Status ArrayEnd() override {
    if (Skipped()) return Ok();
    open_.pop_back();
    open_.back().member = Member::kNone;
    return Ok();
  }

  Status Key(std::string&& name) override {
    if (skip_ > 0) return Ok();
    Frame& top = open_.back();
    top.member = FindMember(top.record, name);
    if (top.member == Member::kNone) return Error("JSON: unbekanntes Feld \"" + name + "\"");
    return Ok();
  }

  Status String(std::string&& text) override {
    if (SkipsScalar()) return Ok();
    if (open_.empty()) return Mismatch("Objekt", Got::kString);
    Frame& top = open_.back();
    if (top.names) {
      doc_.Sets.back().Exercises.push_back(std::move(text));
      return Ok();
    }
    if (top.list) return Element(Got::kString);
    switch (top.member) {
      case Member::kFormat:
        doc_.Format = std::move(text);
        break;
      case Member::kExportedAt:
        doc_.ExportedAt = std::move(text);
        break;
      case Member::kName:
        if (top.record == Record::kExercise) {
          doc_.Exercises.back().Name = std::move(text);
        } else {
          doc_.Sets.back().Name = std::move(text);
        }
        break;
      case Member::kMuscleGroup:
        doc_.Exercises.back().MuscleGroup = std::move(text);
        break;
      case Member::kDescription:
        // A set's description is read and dropped: sets keep none.
        if (top.record == Record::kExercise) doc_.Exercises.back().Description = std::move(text);
        break;
      case Member::kSetName:
        doc_.Sessions.back().SetName = std::move(text);
        break;
      case Member::kStartedAt:
        doc_.Sessions.back().StartedAt = std::move(text);
        break;
      case Member::kEndedAt:
        doc_.Sessions.back().EndedAt = std::move(text);
        break;
      case Member::kNote:
        if (top.record == Record::kSession) {
          doc_.Sessions.back().Note = std::move(text);
        } else {
          Log().Note = std::move(text);
        }
        break;
      case Member::kExerciseName:
        Log().Name = Intern(std::move(text));
        name_set_ = true;
        break;
      case Member::kLoggedAt:
        Log().LoggedAt = UTCSecondsFromRFC3339(text);
        break;
      default:
        return Mismatch(Expected(top.member), Got::kString);
    }
    return Ok();
  }

  Status Number(std::string_view literal) override {
    if (SkipsScalar()) return Ok();
    if (open_.empty()) return Mismatch("Objekt", Got::kNumber);
    Frame& top = open_.back();
    if (top.list) return Element(Got::kNumber);
    switch (top.member) {
      case Member::kVersion:
        return ParseInteger(literal, doc_.Version);
      case Member::kSetNumber:
        return ParseInteger(literal, Log().SetNumber);
      case Member::kReps:
        return ParseInteger(literal, Log().Reps);
      case Member::kWeight:
        return json::detail::ParseDouble(literal, Log().WeightKg);
      case Member::kWeightStep: {
        double d = 0;
        if (Status s = json::detail::ParseDouble(literal, d); !s) return s;
        doc_.Exercises.back().WeightStepKg = d;
        return Ok();
      }
      default:
        return Mismatch(Expected(top.member), Got::kNumber);
    }
  }

  Status Bool(bool b) override {
    if (SkipsScalar()) return Ok();
    if (open_.empty()) return Mismatch("Objekt", Got::kBool);
    Frame& top = open_.back();
    if (top.list) return Element(Got::kBool);
    if (top.member != Member::kDeleted) return Mismatch(Expected(top.member), Got::kBool);
    if (top.record == Record::kExercise) {
      doc_.Exercises.back().Deleted = b;
    } else {
      doc_.Sets.back().Deleted = b;
    }
    return Ok();
  }

  // Null leaves a plain member as it is, and empties a list or an optional.
  Status Null() override {
    if (SkipsScalar()) return Ok();
    if (open_.empty()) return Ok();  // a document of null: every member keeps its default
    Frame& top = open_.back();
    if (top.names) {
      doc_.Sets.back().Exercises.emplace_back();
      return Ok();
    }
    if (top.list) return Element(Got::kNull);
    switch (top.member) {
      case Member::kExercises:
        doc_.Exercises.clear();
        break;
      case Member::kSets:
        doc_.Sets.clear();
        break;
      case Member::kSessions:
        doc_.Sessions.clear();
        break;
      case Member::kLogs:
        doc_.Sessions.back().Logs.clear();
        break;
      case Member::kSetExercises:
        doc_.Sets.back().Exercises.clear();
        break;
      case Member::kWeightStep:
        doc_.Exercises.back().WeightStepKg.reset();
        break;
      case Member::kEndedAt:
        doc_.Sessions.back().EndedAt.reset();
        break;
      default:
        break;
    }
    return Ok();
  }

 private:
  // The document's "settings" are the browser's (its unit, plans, …): whatever they hold is
  // read past. skip_ counts the containers open inside them.
  bool InSettings() const {
    return !open_.empty() && !open_.back().list && open_.back().member == Member::kSettings;
  }

  // A container begins: inside the settings, or as their value.
  bool Skipping() {
    if (skip_ == 0 && !InSettings()) return false;
    ++skip_;
    return true;
  }

  // A container ends inside the settings; the last one ends their value.
  bool Skipped() {
    if (skip_ == 0) return false;
    if (--skip_ == 0) open_.back().member = Member::kNone;
    return true;
  }

  bool SkipsScalar() const { return skip_ > 0 || InSettings(); }

  struct Frame {
    Record record;                  // the record this object is, or the records this list holds
    bool list = false;              // a list of records, or of names (below)
    Member member = Member::kNone;  // in an object: the member whose value comes next
    bool names = false;             // the list of a set's exercise names
  };

  Status Open(Record record, bool list) {
    open_.push_back({record, list});
    return Ok();
  }

  // An element of a list of records: an object, or null for a record of defaults.
  Status Element(Got got) {
    if (open_.back().names) return Mismatch("Text", got);
    if (got != Got::kObject && got != Got::kNull) return Mismatch("Objekt", got);
    const Record r = open_.back().record;
    switch (r) {
      case Record::kExercise:
        doc_.Exercises.emplace_back();
        break;
      case Record::kSet:
        doc_.Sets.emplace_back();
        break;
      case Record::kSession:
        doc_.Sessions.emplace_back();
        break;
      case Record::kLog:
        doc_.Sessions.back().Logs.emplace_back();
        name_set_ = false;
        break;
      case Record::kDocument:
        break;
    }
    if (got == Got::kNull) {
      if (r == Record::kLog) FinishLog();
      return Ok();
    }
    return Open(r, false);
  }

  static std::string_view Expected(Member m) {
    switch (m) {
      case Member::kVersion:
      case Member::kSetNumber:
      case Member::kReps:
        return "ganze Zahl";
      case Member::kWeight:
      case Member::kWeightStep:
        return "Zahl";
      case Member::kDeleted:
        return "Wahrheitswert";
      case Member::kExercises:
      case Member::kSets:
      case Member::kSessions:
      case Member::kLogs:
      case Member::kSetExercises:
        return "Liste";
      case Member::kLoggedAt:
        return "Zeit";
      default:
        return "Text";
    }
  }

  ImportLog& Log() { return doc_.Sessions.back().Logs.back(); }

  // A log without a name has the empty one.
  void FinishLog() {
    if (!name_set_) Log().Name = Intern("");
    name_set_ = false;
  }

  uint32_t Intern(std::string name) {
    auto [it, added] = names_.try_emplace(std::move(name), 0);
    if (added) {
      it->second = static_cast<uint32_t>(doc_.LogNames.size());
      doc_.LogNames.push_back(it->first);
    }
    return it->second;
  }

  ImportDocument doc_;
  std::vector<Frame> open_;
  std::unordered_map<std::string, uint32_t> names_;
  bool name_set_ = false;  // the log being read has its exercise name
  int skip_ = 0;
};

}  // namespace

Result<ImportDocument> ImportDocument::Read(std::string_view body) {
  DocumentReader reader;
  if (Status s = json::Read(body, reader); !s) return s.error();
  return std::move(reader.doc());
}

}  // namespace ferlavo::model
