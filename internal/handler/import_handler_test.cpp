/*
 * Tests the import endpoint from the posted JSON down to the stored rows. A base document is built
 * as a struct, changed by the single test, rendered to JSON and posted to an API whose database
 * already holds one exercise and one set. The answer's counts and session ids show what was
 * created and what was matched, and SQL queries or a snapshot show what was written. Several tests
 * import more than once into the same database, so their expected ids depend on the order of the
 * steps. The last test checks the time conversion by itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "internal/handler/test_api.h"
#include "internal/model/exchange.h"
#include "internal/model/import.h"
#include "platform/json/json.h"

namespace ferlavo::handler {
namespace {

// Documents are written as the page's export writes them.
using ImportDocument = model::ExchangeDocument;

// Already in the database: a live "Bankdrücken" and a set "Push" with it.
constexpr const char* kExisting = R"sql(
  INSERT INTO exercises (id, name, muscle_group, weight_step_kg) VALUES (1, 'Bankdrücken', 'brust', 2.5);
  INSERT INTO training_sets (id, name) VALUES (1, 'Push');
  INSERT INTO set_exercises (set_id, exercise_id, position) VALUES (1, 1, 0);
)sql";

// Names differ from the stored ones in case and blanks; times carry an offset and a fraction.
ImportDocument Document() {
  // The expected numbers of the tests below come from this document: three exercises, two sets,
  // two sessions and four logs. Anything added here shifts the counts in both answers, the session
  // ids and the positions named in the error messages.
  ImportDocument d;
  d.Format = "ferlavo";
  d.Version = 1;
  d.ExportedAt = "2024-03-08T10:00:00Z";
  // Only the first matches a stored row. The last has no weight step and is marked deleted: it is
  // stored with the step 2.5 and with deleted_at set.
  d.Exercises = {
      {" bankdrücken ", "brust", "", 2.5, false},
      {"Überzug", "ruecken", "Kurzhantel", 2, false},
      {"Alte Übung", "sonstiges", "", std::nullopt, true},
  };
  // "push" matches the stored set. The second set is new, and its order of exercises, Überzug
  // before Bankdrücken, has to survive as their position.
  d.Sets = {
      {"push", "", {"Bankdrücken"}, false},
      {"Rücken", "", {"ÜBERZUG", "Bankdrücken"}, false},
  };
  // The first session is complete and in UTC. The second has no end, and its start, 18:00:00.500
  // at +01:00, is stored as 17:00:00. Its last log belongs to the deleted exercise, which a log
  // may still name.
  d.Sessions = {
      {"Push",
       "2024-03-06T18:00:00Z",
       "2024-03-06T19:00:00Z",
       "gut",
       {{"Bankdrücken", 1, 80, 8, "", "2024-03-06T18:05:00Z"}}},
      {"Rücken",
       "2024-03-07T18:00:00.500+01:00",
       std::nullopt,
       "",
       {{"Überzug", 1, 20, 10, "a \"b\"; c", "2024-03-07T18:05:09.75+01:00"},
        {"Überzug", 2, 22, 8, "", "2024-03-07T18:08:00+01:00"},
        {"Alte Übung", 1, 0, 12, "", "2024-03-07T18:12:00+01:00"}}},
  };
  return d;
}

// Tests change the struct and render it afterwards, so the changed document is still well-formed
// JSON. Bodies that must be malformed are made by editing this text instead.
std::string Body(const ImportDocument& d) { return *json::Render(d); }

// The answers to the document on the stored rows: the first time, and every time after.
constexpr const char* kFirstAnswer =
    "{\"exercises\":{\"created\":2,\"skipped\":1},\"sets\":{\"created\":1,\"skipped\":1},"
    "\"sessions\":{\"created\":2,\"skipped\":0},\"logs\":{\"created\":4,\"skipped\":0},"
    "\"session_ids\":[1,2]}\n";
// Everything is skipped, yet session_ids is again [1,2]: a skipped session is answered with the id
// of the stored one it matched, so the ids line up with the file's sessions either way.
constexpr const char* kAgainAnswer =
    "{\"exercises\":{\"created\":0,\"skipped\":3},\"sets\":{\"created\":0,\"skipped\":2},"
    "\"sessions\":{\"created\":0,\"skipped\":2},\"logs\":{\"created\":0,\"skipped\":4},"
    "\"session_ids\":[1,2]}\n";

class ImportAPITest : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test, so each starts from these rows alone and its
  // first imported session gets id 1.
  void SetUp() override { api_.db().Exec(kExisting); }

  std::string Query(const std::string& sql) { return api_.db().QueryText(sql); }

  // The body of the answer to importing `body`; a failure as well unless it is 200.
  std::string Imported(const std::string& body) {
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns a string. The body comes back even after a failure, so the caller's comparison
    // shows it too.
    auto w = api_.Do("POST", "/api/v1/import", body);
    EXPECT_EQ(w.status(), 200) << w.body();
    return w.body();
  }

  // Every row of every table, so that "nothing written" is one comparison.
  std::string Snapshot() {
    // Exercises and sets are compared by id and name, the other three tables by their number of
    // rows. COALESCE keeps exercises that are not deleted in the list, since joining a NULL would
    // make the whole entry NULL and group_concat would leave it out.
    return Query(
        "SELECT (SELECT group_concat(id || name || COALESCE(deleted_at, ''), ';') FROM exercises)"
        " || '|' || (SELECT group_concat(id || name, ';') FROM training_sets)"
        " || '|' || (SELECT count(*) FROM set_exercises)"
        " || '|' || (SELECT count(*) FROM sessions)"
        " || '|' || (SELECT count(*) FROM session_logs)");
  }

  TestAPI api_;
};

// Imports the same document twice. After the first time the rows are checked column by column; the
// second time must match everything and leave the snapshot as it was.
TEST_F(ImportAPITest, MatchesByNameStoresTheGivenTimesAndAddsNothingTheSecondTime) {
  EXPECT_EQ(Imported(Body(Document())), kFirstAnswer);

  // Matched ignoring case and blanks, umlauts included; the deleted one is created deleted.
  EXPECT_EQ(Query("SELECT group_concat(name || '/' || muscle_group || '/' || weight_step_kg || '/' "
                  "|| (deleted_at IS NOT NULL), ';') FROM (SELECT * FROM exercises ORDER BY id)"),
            "Bankdrücken/brust/2.5/0;Überzug/ruecken/2.0/0;Alte Übung/sonstiges/2.5/1");
  // Reads the set back in position order. The file calls the first exercise "ÜBERZUG", so this
  // also shows that names inside a set are matched without regard to case.
  EXPECT_EQ(Query("SELECT group_concat(e.name, ',') FROM (SELECT * FROM set_exercises ORDER BY "
                  "position) se JOIN exercises e ON e.id = se.exercise_id JOIN training_sets ts "
                  "ON ts.id = se.set_id WHERE ts.name = 'Rücken'"),
            "Überzug,Bankdrücken");
  // The stored form of CURRENT_TIMESTAMP: UTC, whole seconds.
  EXPECT_EQ(Query("SELECT group_concat(started_at || '/' || COALESCE(ended_at, '-'), ';') FROM "
                  "(SELECT * FROM sessions ORDER BY id)"),
            "2024-03-06 18:00:00/2024-03-06 19:00:00;2024-03-07 17:00:00/-");
  // Exercise 2 is Überzug, the first one created after the stored row 1. Its time 18:05:09.75 at
  // +01:00 becomes 17:05:09, with the fraction cut off, and the quotes and semicolon of the note
  // come through unchanged.
  EXPECT_EQ(Query("SELECT logged_at || '/' || note || '/' || exercise_name FROM session_logs "
                  "WHERE set_number = 1 AND exercise_id = 2"),
            "2024-03-07 17:05:09/a \"b\"; c/Überzug");
  // Logs copy the stored exercise name, not the file's spelling.
  EXPECT_EQ(Query("SELECT exercise_name FROM session_logs WHERE exercise_id = 1"), "Bankdrücken");
  // The latest log is the one of the deleted exercise, at 18:12 and +01:00. It still counts as the
  // last training and is shown in UTC.
  auto stats = api_.Do("GET", "/api/v1/stats/overview");
  EXPECT_NE(stats.body().find("\"last_trained\":\"2024-03-07 17:12:00\""), std::string::npos)
      << stats.body();

  // Taken after the first import, since only the second one has to leave the rows alone.
  std::string before = Snapshot();
  EXPECT_EQ(Imported(Body(Document())), kAgainAnswer);
  EXPECT_EQ(Snapshot(), before);
}

// Shows what makes two sessions the same: each change touches one part of the second session and
// must turn it into a new one, while the untouched first session keeps matching.
TEST_F(ImportAPITest, ASessionIsTheSameOnlyWithTheSameSetStartAndLogs) {
  ASSERT_EQ(api_.Do("POST", "/api/v1/import", Body(Document())).status(), 200);
  // In turn: the reps of a log, a note, the number of logs, the start, and the set. The changed
  // start is a single second later than the stored 17:00:00, so near is not equal.
  const std::function<void(ImportDocument&)> changes[] = {
      [](ImportDocument& d) { d.Sessions[1].Logs[1].Reps = 9; },
      [](ImportDocument& d) { d.Sessions[1].Logs[0].Note = "anders"; },
      [](ImportDocument& d) { d.Sessions[1].Logs.pop_back(); },
      [](ImportDocument& d) { d.Sessions[1].StartedAt = "2024-03-07T17:00:01Z"; },
      [](ImportDocument& d) { d.Sessions[1].SetName = "Push"; },
  };
  // The database keeps the sessions of earlier rounds. Sessions 1 and 2 are there before the loop
  // and each round adds one, so round i creates id 3 + i, up to 7 after five rounds.
  for (size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(i);
    // Starts from a fresh document, so each round differs from the stored session in one point
    // only.
    ImportDocument d = Document();
    changes[i](d);
    auto w = api_.Do("POST", "/api/v1/import", Body(d));
    ASSERT_EQ(w.status(), 200) << w.body();
    EXPECT_NE(w.body().find("\"sessions\":{\"created\":1,\"skipped\":1}"), std::string::npos)
        << w.body();
    // The first session matched the stored one; the changed second is a new session.
    EXPECT_NE(w.body().find("\"session_ids\":[1," + std::to_string(3 + i) + "]"), std::string::npos)
        << w.body();
  }
  // Two equal sessions in one file are one.
  ImportDocument twice = Document();
  // Sessions 0 and 2 are made equal to each other but get a start that is not stored yet. Session
  // 0 is created as 8, after the seven already there; session 1 matches the stored 2; session 2
  // matches the 8 just created. That makes one created and two skipped.
  twice.Sessions.push_back(twice.Sessions[0]);
  twice.Sessions[0].StartedAt = "2023-01-01T08:00:00Z";
  twice.Sessions[2].StartedAt = "2023-01-01T08:00:00Z";
  auto w = api_.Do("POST", "/api/v1/import", Body(twice));
  EXPECT_NE(w.body().find("\"sessions\":{\"created\":1,\"skipped\":2}"), std::string::npos)
      << w.body();
  // The third is the first once more: it names the session the first created.
  EXPECT_NE(w.body().find("\"session_ids\":[8,2,8]"), std::string::npos) << w.body();
}

// Breaks one item of the valid document at a time and expects status 400, a message that names the
// item's place, and no new rows, even though the rest of the file could be imported.
TEST_F(ImportAPITest, ABadItemAnywhereIsNamedAndNothingIsWritten) {
  struct Case {
    const char* name;
    std::function<void(ImportDocument&)> change;
    // Written as it appears inside the JSON answer: quotes, control characters and > are already
    // in their escaped form.
    std::string message;
  };
  // The message gives the first problem and the number of others, and one change can cause
  // several. Renaming exercise 2 leaves one set and two logs without their exercise, hence "3
  // weitere Fehler"; renaming the set "push" leaves one session without its set, hence "1 weiterer
  // Fehler". Positions count from 1. The NUL name is built with an explicit length, because a
  // plain C string would end before it.
  const Case cases[] = {
      {"format", [](ImportDocument& d) { d.Format = "strong"; },
       "Keine Ferlavo-Datei: \\\"format\\\" muss \\\"ferlavo\\\" sein"},
      {"version", [](ImportDocument& d) { d.Version = 2; },
       "Version 2 wird nicht unterstützt (erwartet: 1)"},
      {"muscle group", [](ImportDocument& d) { d.Exercises[1].MuscleGroup = "Rücken"; },
       "Übung 2 („Überzug“): Ungültige Muskelgruppe"},
      {"exercise name", [](ImportDocument& d) { d.Exercises[2].Name = "  "; },
       // the log of "Alte Übung" now names an exercise that is not in the file
       "Übung 3 („  “): Name muss 1–100 Zeichen lang sein (und 1 weiterer Fehler)"},
      {"control character in an exercise name",
       [](ImportDocument& d) { d.Exercises[1].Name = std::string("\0", 1); },
       // the set and the logs that name „Überzug“ now miss their exercise
       "Übung 2 („\\u0000“): Name darf keine Steuerzeichen enthalten (und 3 weitere Fehler)"},
      {"control character in a set name", [](ImportDocument& d) { d.Sets[0].Name = "Pu\x1bsh"; },
       "Set 1 („Pu\\u001bsh“): Name darf keine Steuerzeichen enthalten (und 1 weiterer Fehler)"},
      {"weight step", [](ImportDocument& d) { d.Exercises[0].WeightStepKg = 0; },
       "Übung 1 („ bankdrücken “): Gewichtsschritt muss \\u003e 0 sein"},
      {"set without exercises", [](ImportDocument& d) { d.Sets[1].Exercises.clear(); },
       "Set 2 („Rücken“): Mindestens eine Übung erforderlich"},
      {"set with unknown exercise",
       [](ImportDocument& d) { d.Sets[0].Exercises.push_back("Dips"); },
       "Set 1 („push“): Übung „Dips“ fehlt in der Datei"},
      {"set with a repeated exercise",
       [](ImportDocument& d) { d.Sets[1].Exercises.push_back("überzug"); },
       "Set 2 („Rücken“): Übung „überzug“ ist mehrfach im Set"},
      {"session of an unknown set", [](ImportDocument& d) { d.Sessions[1].SetName = "Beine"; },
       "Session 2 (2024-03-07): Set „Beine“ fehlt in der Datei"},
      {"start time", [](ImportDocument& d) { d.Sessions[1].StartedAt = "2024-03-07 18:00"; },
       "Session 2 („2024-03-07 18:00“): Startzeit ist keine RFC-3339-Zeit"},
      {"end time", [](ImportDocument& d) { d.Sessions[0].EndedAt = "gestern"; },
       "Session 1 (2024-03-06): Endzeit ist keine RFC-3339-Zeit"},
      {"reps", [](ImportDocument& d) { d.Sessions[1].Logs[2].Reps = 1000; },
       "Session 2 (2024-03-07), Satz 3: Wiederholungen müssen zwischen 0 und 999 liegen"},
      {"weight", [](ImportDocument& d) { d.Sessions[1].Logs[0].WeightKg = 999.5; },
       "Session 2 (2024-03-07), Satz 1: Gewicht muss zwischen 0 und 999 kg liegen"},
      {"set number", [](ImportDocument& d) { d.Sessions[1].Logs[1].SetNumber = 0; },
       "Session 2 (2024-03-07), Satz 2: Satznummer muss ≥ 1 sein"},
      {"set number twice", [](ImportDocument& d) { d.Sessions[1].Logs[1].SetNumber = 1; },
       "Session 2 (2024-03-07), Satz 2: Satz 1 für diese Übung existiert bereits"},
      {"log of an unknown exercise",
       [](ImportDocument& d) { d.Sessions[1].Logs[2].ExerciseName = "Dips"; },
       "Session 2 (2024-03-07), Satz 3: Übung „Dips“ fehlt in der Datei"},
      {"log time",
       [](ImportDocument& d) { d.Sessions[1].Logs[2].LoggedAt = "2024-02-30T10:00:00Z"; },
       "Session 2 (2024-03-07), Satz 3: Zeitpunkt ist keine RFC-3339-Zeit"},
      {"two problems",
       [](ImportDocument& d) {
         // Two independent problems in different sessions: the one that comes first in the file is
         // spelled out and the other is only counted.
         d.Sessions[0].Logs[0].Reps = -1;
         d.Sessions[1].Logs[0].Reps = -1;
       },
       "Session 1 (2024-03-06), Satz 1: Wiederholungen müssen zwischen 0 und 999 liegen (und 1 "
       "weiterer Fehler)"},
  };
  // Taken once before the loop and compared after each case, so the trace names the very case that
  // wrote something.
  const std::string before = Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportDocument d = Document();
    c.change(d);
    auto w = api_.Do("POST", "/api/v1/import", Body(d));
    EXPECT_EQ(w.status(), 400);
    // Compares the whole body, final newline included, so a changed wording or count fails the
    // test.
    EXPECT_EQ(w.body(), "{\"error\":\"" + c.message + "\"}\n");
    EXPECT_EQ(Snapshot(), before);
  }
}

// These bodies fail while being read, before any item is checked. The answer is therefore the
// general message without a place in the file.
TEST_F(ImportAPITest, BodiesThatAreNoDocumentAreRefused) {
  const std::string good = Body(Document());
  // Each edit works on a copy, so good stays whole for the next. The lengths 14 and 8 are those of
  // the replaced texts "set_number":1 and "reps":8, quotes included; they must change together
  // with the search text.
  const std::string bodies[] = {
      "",
      "[]",
      good.substr(0, good.size() / 2),
      // a member the document does not have, deep inside
      std::string(good).replace(good.find("\"set_number\":1"), 14, "\"set_no\":1"),
      // reps as text
      std::string(good).replace(good.find("\"reps\":8"), 8, "\"reps\":\"8\""),
  };
  const std::string before = Snapshot();
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 60));
    auto w = api_.Do("POST", "/api/v1/import", body);
    EXPECT_EQ(w.status(), 400);
    EXPECT_EQ(w.body(), "{\"error\":\"Ungültiger Request-Body\"}\n");
  }
  EXPECT_EQ(Snapshot(), before);
}

// The browser's export carries the device's settings; the import writes the same with
// them as without, whatever they hold, and still refuses an unknown member beside them.
TEST_F(ImportAPITest, TheSettingsOfTheBrowserAreReadPast) {
  const std::string good = Body(Document());
  // Ends with a comma because it is inserted right after the opening brace, in front of the
  // document's first member.
  const std::string settings =
      R"("settings":{"unit":"lb","warmup":[{"pct":40,"reps":8}],"plans":[{"exercise_name":"Bankdrücken",)"
      R"("min":8,"max":12,"rule":"double"}],"supersets":[],"future":null},)";
  const std::string with = std::string(good).insert(1, settings);
  // The same answer as without settings, so nothing in them was counted or stored.
  EXPECT_EQ(Imported(with), kFirstAnswer);
  // Any value reads past, null and a list included; the rest of the file stays strict.
  for (const char* value : {"null", "[1,{\"a\":[]}]", "\"x\""}) {
    SCOPED_TRACE(value);
    auto again = api_.Do("POST", "/api/v1/import",
                         std::string(good).insert(1, "\"settings\":" + std::string(value) + ","));
    // Only the status matters here: the document is already stored, so these rounds create
    // nothing.
    EXPECT_EQ(again.status(), 200) << again.body();
  }
  const std::string before = Snapshot();
  // "setting" lacks the last letter of the accepted name. The body also holds the valid
  // "settings", so the refusal can come only from the unknown member.
  auto bad = api_.Do("POST", "/api/v1/import", std::string(with).insert(1, "\"setting\":{},"));
  EXPECT_EQ(bad.status(), 400);
  EXPECT_EQ(Snapshot(), before);
}

// Checks the conversion without a database: an offset is applied, a fraction is cut off, and a
// text that is no full RFC 3339 time gives no value.
TEST(StoredTimeTest, RFC3339BecomesTheStoredUTCText) {
  // The offsets carry the time over midnight and over the end of a year, and 1969 lies before the
  // Unix epoch. .999 stays in its second, so there is no rounding up. The last row is well formed,
  // but in UTC it would be 23:30 on the day before year 1 begins, so it has no stored form.
  const std::pair<const char*, const char*> cases[] = {
      {"2024-03-07T18:05:09Z", "2024-03-07 18:05:09"},
      {"2024-03-07T18:05:09.999Z", "2024-03-07 18:05:09"},
      {"2024-03-07T00:30:00+01:00", "2024-03-06 23:30:00"},
      {"2024-12-31T23:30:00-02:00", "2025-01-01 01:30:00"},
      {"1969-12-31T23:59:59Z", "1969-12-31 23:59:59"},
      {"2024-03-07 18:05:09", ""},
      {"2024-03-07T18:05:09", ""},
      {"0001-01-01T00:30:00+01:00", ""},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    // The empty text in the table stands for "no value".
    EXPECT_EQ(model::StoredTimeFromRFC3339(in).value_or(""), want);
  }
}

}  // namespace
}  // namespace ferlavo::handler
