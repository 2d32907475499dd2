/*
 * Checks sessions, logged sets, statistics and exercise history of the store against a real
 * temporary SQLite database. Apart from the empty-database test, the tests begin with the rows of
 * kWorkoutFixture, add their own rows with plain SQL, then call the store and compare what it
 * returns and, where a write matters, what the table holds. They tell three outcomes apart: a
 * record, an empty optional without an error, and an error. A refusal by a guard carries no cause,
 * while a failed SQL step carries a prefix and its cause. Expected ids and names rest on the
 * fixture, so a change there changes the numbers here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/store/store.h"
#include "internal/store/test_db.h"
#include "platform/json/json.h"

namespace ferlavo::store {
namespace {

// GoogleTest builds a new object of this class for each test, so each test has its own database
// file and can reuse fixed ids such as log 10 without meeting rows of another test.
class WorkoutStoreTest : public ::testing::Test {
 protected:
  // Runs after db_ is constructed, so the migrations have already made the tables that the fixture
  // fills.
  void SetUp() override { db_.Exec(kWorkoutFixture); }

  Store& store() { return db_.store(); }

  // Inserts a log past the store's guards, so it can also write to an ended session or for a
  // soft-deleted exercise. The exercise name is copied by the SELECT; an unknown exercise id
  // selects nothing and therefore inserts nothing, without an error. loggedAt goes into the SQL
  // text unescaped and must not contain a quote. The note is always 'schwer', which later checks
  // rely on.
  void AddLog(int64_t id, int64_t session, int64_t exercise, int64_t set, double kg, int64_t reps,
              const std::string& loggedAt) {
    db_.Exec(
        "INSERT INTO session_logs (id, session_id, exercise_id, exercise_name, set_number, "
        "weight_kg, reps, note, logged_at) SELECT " +
        std::to_string(id) + ", " + std::to_string(session) + ", id, name, " + std::to_string(set) +
        ", " + std::to_string(kg) + ", " + std::to_string(reps) + ", 'schwer', '" + loggedAt +
        "' FROM exercises WHERE id = " + std::to_string(exercise));
  }

  // A query that cannot be prepared comes back as text beginning with "error: ", so the comparison
  // fails and shows the reason. No row and NULL both give "", so a check for "" cannot tell them
  // apart.
  std::string Query(const std::string& sql) { return db_.QueryText(sql); }

  // Its destructor closes the store and deletes the directory when the test ends, even when an
  // ASSERT has left the test early.
  TestDB db_;
};

// The text of a failed check, which must stand alone without a cause.
std::string PlainText(const Error& e) {
  // A guard's refusal is the store's own finding and not a failed SQL step, so there must be
  // nothing wrapped inside it.
  EXPECT_EQ(e.Cause(), nullptr) << e.Text();
  return e.Text();
}

// Keeps the order of the list, so comparing the ids checks the sorting as well as the selection.
std::vector<int64_t> SessionIDs(const std::vector<model::Session>& sessions) {
  std::vector<int64_t> ids;
  for (const auto& s : sessions) ids.push_back(s.ID);
  return ids;
}

// Covers the three outcomes of the guard with the fixture's sessions: 1 is open, 2 has an end
// time, 99 does not exist.
TEST_F(WorkoutStoreTest, CheckSessionOpen) {
  EXPECT_TRUE(store().checkSessionOpen(1));
  Status ended = store().checkSessionOpen(2);
  ASSERT_FALSE(ended);
  EXPECT_EQ(PlainText(ended.error()), "SESSION_CLOSED: Session ist bereits beendet");
  Status missing = store().checkSessionOpen(99);
  ASSERT_FALSE(missing);
  EXPECT_EQ(PlainText(missing.error()), "Session 99 existiert nicht");
}

TEST_F(WorkoutStoreTest, CreateSessionRefusesMissingAndDeletedSets) {
  // 42 has no row, 2 is soft-deleted and -1 is outside the ids in use. The three must give the
  // same message, so a caller cannot see that a deleted set was once there.
  for (int64_t setID : {int64_t{42}, int64_t{2}, int64_t{-1}}) {
    SCOPED_TRACE(setID);
    auto s = store().CreateSession(setID);
    ASSERT_FALSE(s);
    EXPECT_EQ(PlainText(s.error()), "Set " + std::to_string(setID) + " existiert nicht");
  }
  // The two sessions are those of the fixture: the refused calls left no row behind.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM sessions"), "2");
}

TEST_F(WorkoutStoreTest, CreateSessionReadsTheNewRowBack) {
  auto a = store().CreateSession(1);
  auto b = store().CreateSession(1);  // several open sessions of one set are fine
  ASSERT_TRUE(a) << a.error().Text();
  ASSERT_TRUE(b) << b.error().Text();
  ASSERT_TRUE(*a && *b);
  // The fixture ends at session 2, so the two new rows get 3 and 4.
  EXPECT_EQ((*a)->ID, 3);
  EXPECT_EQ((*b)->ID, 4);
  EXPECT_EQ((*a)->SetID, 1);
  EXPECT_EQ((*a)->SetName, "Push");
  EXPECT_FALSE((*a)->EndedAt);
  EXPECT_EQ((*a)->Note, "");
  EXPECT_TRUE((*a)->Logs.empty());
  // Compares with the stored column instead of the clock, so the result does not depend on how
  // long the test takes. The IsZero check below is still needed, because two zero times would also
  // be equal.
  EXPECT_EQ(FormatRFC3339((*a)->StartedAt),
            FormatRFC3339(ParseDateTime(Query("SELECT started_at FROM sessions WHERE id = 3"))));
  EXPECT_FALSE((*a)->StartedAt.IsZero());
}

TEST_F(WorkoutStoreTest, GetSessionWithLogsInExerciseAndSetOrder) {
  // The logs are added so that id and logging time both run against the expected order. Sorting by
  // either would give 10, 11, 12, while exercise first and set number second gives 12 (exercise 1,
  // set 1), 11 (exercise 1, set 2), 10 (exercise 2, set 1).
  AddLog(10, 1, 2, 1, 60, 5, "2025-03-01 10:01:00");
  AddLog(11, 1, 1, 2, 80, 8, "2025-03-01 10:02:00");
  AddLog(12, 1, 1, 1, 80, 8, "2025-03-01 10:03:00");
  AddLog(13, 2, 1, 1, 80, 8, "2025-03-02 10:03:00");  // another session's log
  auto s = store().GetSession(1);
  ASSERT_TRUE(s) << s.error().Text();
  ASSERT_TRUE(*s);
  EXPECT_EQ((*s)->SetName, "Push");
  EXPECT_EQ(FormatRFC3339((*s)->StartedAt), "2025-03-01T10:00:00Z");
  EXPECT_FALSE((*s)->EndedAt);
  std::vector<int64_t> ids;
  for (const auto& l : (*s)->Logs) ids.push_back(l.ID);
  EXPECT_EQ(ids, (std::vector<int64_t>{12, 11, 10}));
  const model::SessionLog& first = (*s)->Logs[0];
  EXPECT_EQ(first.SessionID, 1);
  EXPECT_EQ(first.ExerciseName, "Bankdrücken");
  EXPECT_EQ(first.WeightKg, 80);
  EXPECT_EQ(first.Reps, 8);
  EXPECT_EQ(first.Note, "schwer");
  EXPECT_EQ(FormatRFC3339(first.LoggedAt), "2025-03-01T10:03:00Z");

  auto ended = store().GetSession(2);
  ASSERT_TRUE(ended && *ended);
  ASSERT_TRUE((*ended)->EndedAt);
  EXPECT_EQ(FormatRFC3339(*(*ended)->EndedAt), "2025-03-02T11:00:00Z");
  EXPECT_EQ((*ended)->Note, "fertig");

  // A missing session is an answer and not a failure: the result holds no error, and the optional
  // inside it is empty.
  auto missing = store().GetSession(99);
  ASSERT_TRUE(missing) << missing.error().Text();
  EXPECT_FALSE(*missing);
}

TEST_F(WorkoutStoreTest, GetSessionShowsTheSetsCurrentNameEvenWhenDeleted) {
  // Session 3 must be written with SQL, since CreateSession refuses the deleted set 2. Renaming
  // set 1 shows that the name is looked up at read time and is not a copy kept with the session,
  // unlike the exercise name in a log.
  db_.Exec(
      "INSERT INTO sessions (id, set_id) VALUES (3, 2);"
      "UPDATE training_sets SET name = 'Push neu' WHERE id = 1;");
  auto deleted = store().GetSession(3);
  ASSERT_TRUE(deleted && *deleted);
  EXPECT_EQ((*deleted)->SetName, "Gelöscht");
  auto renamed = store().GetSession(1);
  ASSERT_TRUE(renamed && *renamed);
  EXPECT_EQ((*renamed)->SetName, "Push neu");
}

TEST_F(WorkoutStoreTest, ListSessionsPagesNewestFirstWithoutLogs) {
  db_.Exec("INSERT INTO sessions (id, set_id, started_at) VALUES (3, 2, '2025-03-03 10:00:00');");
  // Without a stored log, the check that the listed sessions have no logs would pass even if the
  // list loaded them.
  AddLog(10, 1, 1, 1, 80, 8, "2025-03-01 10:01:00");
  struct Case {
    int64_t limit, offset;
    std::vector<int64_t> want;
  };
  // The start times put the sessions in the order 3, 2, 1. Limit 2 with offset 2 skips 3 and 2 and
  // leaves 1. A negative limit means no limit, so -1 with offset 1 gives 2 and 1; a negative
  // offset counts as 0, so limit 1 with offset -5 gives 3. An offset at or past the row count
  // gives an empty list, not an error.
  const Case cases[] = {
      {20, 0, {3, 2, 1}}, {2, 0, {3, 2}}, {2, 2, {1}}, {0, 0, {}},
      {-1, 1, {2, 1}},    {1, -5, {3}},   {20, 3, {}}, {20, 100, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << " offset " << c.offset);
    auto list = store().ListSessions(c.limit, c.offset);
    ASSERT_TRUE(list) << list.error().Text();
    EXPECT_EQ(SessionIDs(*list), c.want);
    for (const auto& s : *list) EXPECT_TRUE(s.Logs.empty());
  }
  // Newest first, so index 0 is session 3 of the deleted set, index 1 the ended session 2 and
  // index 2 the open session 1.
  auto all = store().ListSessions(-1, 0);
  ASSERT_TRUE(all);
  EXPECT_EQ((*all)[2].SetName, "Push");
  EXPECT_EQ((*all)[0].SetName, "Gelöscht");
  EXPECT_TRUE((*all)[1].EndedAt);
  EXPECT_FALSE((*all)[2].EndedAt);
}

TEST_F(WorkoutStoreTest, EndSessionOnceKeepsTheFirstNote) {
  AddLog(10, 1, 1, 1, 80, 8, "2025-03-01 10:01:00");
  auto ended = store().EndSession(1, "gut");
  ASSERT_TRUE(ended) << ended.error().Text();
  ASSERT_TRUE(*ended);
  EXPECT_TRUE((*ended)->EndedAt);
  EXPECT_EQ((*ended)->Note, "gut");
  ASSERT_EQ((*ended)->Logs.size(), 1u);
  // Read before the repeated calls, so that the last checks can prove that neither the note nor
  // the end time was overwritten.
  const std::string endedAt = Query("SELECT ended_at FROM sessions WHERE id = 1");
  EXPECT_EQ(FormatRFC3339(*(*ended)->EndedAt), FormatRFC3339(ParseDateTime(endedAt)));

  // Session 1 was ended just above, 2 was ended in the fixture and 99 does not exist. All three
  // match no open row and give an empty optional, so the caller cannot tell ended from missing
  // here.
  for (int64_t id : {int64_t{1}, int64_t{2}, int64_t{99}}) {
    SCOPED_TRACE(id);
    auto again = store().EndSession(id, "anders");
    ASSERT_TRUE(again) << again.error().Text();
    EXPECT_FALSE(*again);
  }
  EXPECT_EQ(Query("SELECT note || '|' || ended_at FROM sessions WHERE id = 1"), "gut|" + endedAt);
  EXPECT_EQ(Query("SELECT note || '|' || ended_at FROM sessions WHERE id = 2"),
            "fertig|2025-03-02 11:00:00");
}

TEST_F(WorkoutStoreTest, CreateLogChecksInOrderAndWritesNothingOnFailure) {
  AddLog(10, 1, 1, 1, 80, 8, "2025-03-01 10:01:00");
  struct Case {
    const char* name;
    int64_t session, exercise, set;
    std::string want;
  };
  // The order of the guards shows where two faults meet: session 2 is ended and exercise 42 is
  // missing, and the session's message must win. Set number 5 is free, so the first four cases
  // cannot fail on uniqueness; the last one collides with log 10, which holds set 1 of exercise 1
  // in session 1.
  const Case cases[] = {
      {"missing session", 99, 1, 5, "Session 99 existiert nicht"},
      {"ended session before a missing exercise", 2, 42, 5,
       "SESSION_CLOSED: Session ist bereits beendet"},
      {"missing exercise", 1, 42, 5, "Übung 42 existiert nicht"},
      {"soft-deleted exercise", 1, 3, 5, "Übung 3 existiert nicht"},
      {"duplicate set number", 1, 1, 1,
       "UNIQUE_VIOLATION: Satz 1 für diese Übung existiert bereits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::CreateLogRequest req{c.exercise, c.set, 50, 5, ""};
    auto log = store().CreateLog(c.session, req);
    ASSERT_FALSE(log);
    EXPECT_EQ(PlainText(log.error()), c.want);
  }
  // The one row is log 10 from the setup.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM session_logs"), "1");
}

TEST_F(WorkoutStoreTest, CreateLogStoresTheRequestAndTheExerciseName) {
  AddLog(10, 1, 1, 1, 80, 8, "2025-03-01 10:01:00");
  // The same number for another exercise, and bounds that the table's checks accept.
  model::CreateLogRequest req{2, 1, 999, 0, ""};
  auto log = store().CreateLog(1, req);
  ASSERT_TRUE(log) << log.error().Text();
  ASSERT_TRUE(*log);
  // The new id follows log 10, the highest one in the table.
  EXPECT_EQ((*log)->ID, 11);
  EXPECT_EQ((*log)->SessionID, 1);
  EXPECT_EQ((*log)->ExerciseID, 2);
  EXPECT_EQ((*log)->ExerciseName, "Kniebeuge");
  EXPECT_EQ((*log)->SetNumber, 1);
  EXPECT_EQ((*log)->WeightKg, 999);
  EXPECT_EQ((*log)->Reps, 0);
  EXPECT_EQ((*log)->Note, "");
  EXPECT_FALSE((*log)->LoggedAt.IsZero());
  // The empty note is stored as text, not NULL; a later rename leaves the copy alone.
  EXPECT_EQ(Query("SELECT typeof(note) FROM session_logs WHERE id = 11"), "text");
  db_.Exec("UPDATE exercises SET name = 'Frontkniebeuge' WHERE id = 2");
  auto again = store().getLog(11);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->ExerciseName, "Kniebeuge");
}

TEST_F(WorkoutStoreTest, UpdateLogChangesOnlyGivenFields) {
  struct Case {
    const char* body;
    double weight;
    int64_t reps;
    std::string note;
  };
  // A field that is absent or null keeps the stored value, while 0 and "" are given values and
  // must be written; treating them as missing would make it impossible to clear a note or set a
  // weight to 0. The last body holds quotes and SQL, and must come back as plain text with the
  // table intact.
  const Case cases[] = {
      {"{}", 80, 8, "schwer"},
      {"null", 80, 8, "schwer"},
      {R"({"note":""})", 80, 8, ""},
      {R"({"note":null,"reps":null})", 80, 8, "schwer"},
      {R"({"weight_kg":0})", 0, 8, "schwer"},
      {R"({"reps":10,"note":"leicht"})", 80, 10, "leicht"},
      {R"({"weight_kg":82.5,"reps":0,"note":"x"})", 82.5, 0, "x"},
      {R"({"note":"'; DROP TABLE session_logs; --"})", 80, 8, "'; DROP TABLE session_logs; --"},
  };
  AddLog(10, 1, 1, 1, 80, 8, "2025-03-01 10:01:00");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The cases share row 10, so it is set back each time; otherwise a kept value could come from
    // the case before.
    db_.Exec("UPDATE session_logs SET weight_kg = 80, reps = 8, note = 'schwer' WHERE id = 10");
    model::UpdateLogRequest req;
    // Decoding real JSON, rather than filling the struct by hand, also covers how absent and null
    // fields reach the store.
    ASSERT_TRUE(json::Decode(c.body, req));
    auto log = store().UpdateLog(1, 10, req);
    ASSERT_TRUE(log) << log.error().Text();
    ASSERT_TRUE(*log);
    EXPECT_EQ((*log)->WeightKg, c.weight);
    EXPECT_EQ((*log)->Reps, c.reps);
    EXPECT_EQ((*log)->Note, c.note);
    EXPECT_EQ((*log)->SetNumber, 1);
    EXPECT_EQ(FormatRFC3339((*log)->LoggedAt), "2025-03-01T10:01:00Z");  // updates keep it
    // Reads the column itself, so that the record returned by UpdateLog is not the only witness.
    EXPECT_EQ(Query("SELECT note FROM session_logs WHERE id = 10"), c.note);
  }
}

TEST_F(WorkoutStoreTest, UpdateLogGuards) {
  // Session 3 is open, so a call with it passes the session guard, and the refusal can come only
  // from the log belonging to another session.
  db_.Exec("INSERT INTO sessions (id, set_id) VALUES (3, 1)");
  AddLog(10, 1, 1, 1, 80, 8, "2025-03-01 10:01:00");
  AddLog(11, 2, 1, 1, 80, 8, "2025-03-02 10:01:00");
  model::UpdateLogRequest req;
  req.Note = "geändert";

  auto other = store().UpdateLog(3, 10, req);  // the log belongs to session 1
  ASSERT_TRUE(other) << other.error().Text();
  EXPECT_FALSE(*other);
  auto missing = store().UpdateLog(1, 999, req);
  ASSERT_TRUE(missing) << missing.error().Text();
  EXPECT_FALSE(*missing);
  // Log 999 does not exist either, yet the answer is the closed session: the session is checked
  // before the log is looked for.
  auto closed = store().UpdateLog(2, 999, req);
  ASSERT_FALSE(closed);
  EXPECT_EQ(PlainText(closed.error()), "SESSION_CLOSED: Session ist bereits beendet");
  auto closedOwn = store().UpdateLog(2, 11, req);
  ASSERT_FALSE(closedOwn);
  EXPECT_TRUE(closedOwn.error().Contains("SESSION_CLOSED"));
  auto noSession = store().UpdateLog(99, 10, req);
  ASSERT_FALSE(noSession);
  EXPECT_EQ(PlainText(noSession.error()), "Session 99 existiert nicht");

  // Both logs still have their first note, so none of the five calls wrote anything.
  EXPECT_EQ(Query("SELECT group_concat(note) FROM session_logs"), "schwer,schwer");
}

TEST_F(WorkoutStoreTest, DeleteLog) {
  db_.Exec("INSERT INTO sessions (id, set_id) VALUES (3, 1)");
  AddLog(10, 1, 1, 1, 80, 8, "2025-03-01 10:01:00");
  AddLog(11, 2, 1, 1, 80, 8, "2025-03-02 10:01:00");

  // Session 3 is open but does not own log 10. The delete must match on both ids, and finding no
  // row gives NoRows, where an update gives an empty optional.
  Status other = store().DeleteLog(3, 10);
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().IsNoRows()) << other.error().Text();
  Status closed = store().DeleteLog(2, 11);
  ASSERT_FALSE(closed);
  EXPECT_EQ(PlainText(closed.error()), "SESSION_CLOSED: Session ist bereits beendet");
  Status noSession = store().DeleteLog(99, 10);
  ASSERT_FALSE(noSession);
  EXPECT_EQ(PlainText(noSession.error()), "Session 99 existiert nicht");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM session_logs"), "2");

  // The same call twice: the first removes the row, the second finds nothing to delete and must
  // say so.
  Status first = store().DeleteLog(1, 10);
  EXPECT_TRUE(first) << first.error().Text();
  Status second = store().DeleteLog(1, 10);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().IsNoRows());  // itself, not wrapped
  EXPECT_EQ(Query("SELECT group_concat(id) FROM session_logs"), "11");
}

TEST_F(WorkoutStoreTest, LastLogGoesByLoggingTime) {
  // Log 11 is five minutes newer than log 10. Correcting the weight of log 10 afterwards must not
  // make it the last one, so exercise 1 still answers with 100 kg and 5 repetitions, not 85 kg and
  // 8.
  AddLog(10, 1, 1, 1, 80, 8, "2025-03-01 10:00:00");
  AddLog(11, 1, 1, 2, 100, 5, "2025-03-01 10:05:00");
  AddLog(12, 2, 2, 1, 60, 6, "2025-03-02 10:00:00");   // ended sessions count too
  AddLog(13, 1, 3, 3, 20, 12, "2025-03-01 10:00:00");  // soft-deleted exercise
  model::UpdateLogRequest req;
  req.WeightKg = 85;
  ASSERT_TRUE(store().UpdateLog(1, 10, req));  // correcting the older log

  struct Case {
    int64_t exercise;
    std::optional<std::pair<double, int64_t>> want;
  };
  const Case cases[] = {
      {1, std::pair<double, int64_t>{100, 5}},
      {2, std::pair<double, int64_t>{60, 6}},
      {3, std::pair<double, int64_t>{20, 12}},
      {42, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exercise);
    auto last = store().GetLastLog(c.exercise);
    ASSERT_TRUE(last) << last.error().Text();
    ASSERT_EQ(last->has_value(), c.want.has_value());
    // The check above has already shown that the answer is empty too, so there is nothing to read.
    if (!c.want) continue;
    EXPECT_EQ((*last)->WeightKg, c.want->first);
    EXPECT_EQ((*last)->Reps, c.want->second);
  }
}

// Uses TestDB directly, because the fixture class would add sessions. With no rows at all, the
// sums must come back as 0 and not as an error.
TEST(WorkoutStoreStats, EmptyDatabase) {
  TestDB db;
  auto o = db.store().GetStatsOverview();
  ASSERT_TRUE(o) << o.error().Text();
  EXPECT_EQ(o->TotalSessions, 0);
  EXPECT_EQ(o->TotalVolumeKg, 0);
  EXPECT_EQ(o->SessionsThisWeek, 0);
  EXPECT_TRUE(o->Exercises.empty());
}

TEST_F(WorkoutStoreTest, StatsOverviewNumbers) {
  db_.Exec(R"sql(
    -- Ended, started at the first second of the window: counts this week.
    INSERT INTO sessions (id, set_id, started_at, ended_at)
      VALUES (3, 1, datetime(date('now', '-7 days')), CURRENT_TIMESTAMP);
    -- Ended, started at the last second before the window: does not.
    INSERT INTO sessions (id, set_id, started_at, ended_at)
      VALUES (4, 1, datetime(date('now', '-8 days'), '+23 hours', '+59 minutes', '+59 seconds'),
              CURRENT_TIMESTAMP);
    -- Ended today: counts. Open today: never counts.
    INSERT INTO sessions (id, set_id, ended_at) VALUES (5, 1, CURRENT_TIMESTAMP);
    INSERT INTO sessions (id, set_id) VALUES (6, 1);
  )sql");
  // The four logs give 80 x 8 = 640, 100 x 5 = 500, 60 x 0 = 0 and 20 x 10 = 200. Volume is summed
  // over all of them, whatever the state of their session or exercise, whereas the session counts
  // leave out the open sessions 1 and 6.
  AddLog(10, 1, 1, 1, 80, 8, "2025-03-01 10:00:00");  // open session: volume counts
  AddLog(11, 2, 1, 1, 100, 5, "2025-03-02 10:30:00");
  AddLog(12, 6, 2, 1, 60, 0, "2025-03-03 09:00:00");   // 0 repetitions
  AddLog(13, 1, 3, 1, 20, 10, "2025-02-01 08:00:00");  // soft-deleted exercise

  auto o = store().GetStatsOverview();
  ASSERT_TRUE(o) << o.error().Text();
  EXPECT_EQ(o->TotalSessions, 4);     // sessions 2, 3, 4, 5
  EXPECT_EQ(o->SessionsThisWeek, 2);  // sessions 3, 5
  // Whole numbers of this size are exact in a double, so plain equality is enough; the sum is
  // 1340.
  EXPECT_EQ(o->TotalVolumeKg, 640 + 500 + 0 + 200);

  struct Line {
    int64_t id;
    std::string name;
    double max, volume;
    int64_t sets;
    std::string last;
  };
  // Ordered by the latest log, newest first, which here differs from the order by id. Exercise 1
  // joins two logs: maximum 100, volume 640 + 500 = 1140, two sets. The set with 0 repetitions
  // adds no volume but still counts as a set and for the maximum. LastTrained is expected in the
  // database's own text form, not RFC 3339.
  const Line want[] = {
      {2, "Kniebeuge", 60, 0, 1, "2025-03-03 09:00:00"},
      {1, "Bankdrücken", 100, 1140, 2, "2025-03-02 10:30:00"},
      {3, "Alt & neu", 20, 200, 1, "2025-02-01 08:00:00"},
  };
  // Must stop the test on a mismatch, since the loop below indexes the result by the length of the
  // expected list.
  ASSERT_EQ(o->Exercises.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].name);
    const model::ExerciseStats& got = o->Exercises[i];
    EXPECT_EQ(got.ExerciseID, want[i].id);
    EXPECT_EQ(got.ExerciseName, want[i].name);
    EXPECT_EQ(got.MaxWeightKg, want[i].max);
    EXPECT_EQ(got.TotalVolumeKg, want[i].volume);
    EXPECT_EQ(got.TotalSets, want[i].sets);
    EXPECT_EQ(got.LastTrained, want[i].last);
  }
}

TEST_F(WorkoutStoreTest, StatsWindowStartsAtMidnightSevenDaysAgo) {
  // Any time of the seventh day back counts; the last second of the eighth does not.
  struct Case {
    // An SQL expression, inserted without quotes so that SQLite works it out from its own current
    // date.
    const char* started;
    int64_t want;
  };
  const Case cases[] = {
      {"datetime(date('now', '-7 days'))", 1},
      {"datetime(date('now', '-7 days'), '+23 hours', '+59 minutes', '+59 seconds')", 1},
      {"datetime(date('now', '-8 days'), '+23 hours', '+59 minutes', '+59 seconds')", 0},
      {"datetime(date('now', '-8 days'))", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.started);
    // Removes the session of the case before, so that id 3 is free again, and leaves the fixture's
    // two sessions alone.
    db_.Exec(
        "DELETE FROM sessions WHERE id > 2;"
        "INSERT INTO sessions (id, set_id, started_at, ended_at) VALUES (3, 1, " +
        std::string(c.started) + ", CURRENT_TIMESTAMP)");
    auto o = store().GetStatsOverview();
    ASSERT_TRUE(o) << o.error().Text();
    EXPECT_EQ(o->SessionsThisWeek, c.want);
    // Sessions 2 and 3 are both ended; the total does not depend on the window.
    EXPECT_EQ(o->TotalSessions, 2);
  }
}

TEST_F(WorkoutStoreTest, ExerciseHistoryNewestFirstWithinLimit) {
  // Writes sets 1 to 35 of exercise 1, one minute apart, with weight 50 + i. The term 2 - i % 2
  // puts odd numbers into session 1 and even ones into the ended session 2, so the history has to
  // join logs across sessions.
  db_.Exec(R"sql(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 35)
    INSERT INTO session_logs (session_id, exercise_id, exercise_name, set_number, weight_kg,
                              reps, logged_at)
    SELECT 2 - i % 2, 1, 'Bankdrücken', i, 50 + i, 5,
           datetime('2025-03-01 10:00:00', '+' || i || ' minutes') FROM n;
    INSERT INTO session_logs (session_id, exercise_id, exercise_name, set_number, weight_kg,
                              reps, logged_at) VALUES (1, 3, 'Alt & neu', 1, 20, 10, '2025-02-01');
  )sql");
  struct Case {
    int64_t exercise, limit;
    size_t want_size;
    int64_t want_first_set;
  };
  // The newest log is set 35, so any cut of exercise 1 must begin with it: 35 rows with limit 30
  // leave sets 35 down to 6. Limit 0 gives nothing and -1 gives all. Exercise 2 has no logs and 42
  // does not exist, and both give an empty list; their expected first set is not read.
  const Case cases[] = {
      {1, 30, 30, 35}, {1, 5, 5, 35},  {1, 0, 0, 0},
      {1, -1, 35, 35}, {3, 30, 1, 1},  // soft-deleted exercise keeps its history
      {2, 30, 0, 0},   {42, 30, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "exercise " << c.exercise << " limit " << c.limit);
    auto h = store().GetExerciseHistory(c.exercise, c.limit);
    ASSERT_TRUE(h) << h.error().Text();
    ASSERT_EQ(h->size(), c.want_size);
    if (h->empty()) continue;
    EXPECT_EQ(h->front().SetNumber, c.want_first_set);
    for (size_t i = 1; i < h->size(); ++i) {
      // RFC 3339 texts of the same shape and zone sort as their times do. The comparison is strict
      // because no two of these logs share a minute.
      EXPECT_GT(FormatRFC3339((*h)[i - 1].LoggedAt), FormatRFC3339((*h)[i].LoggedAt));
    }
  }
  // The newest row has i = 35: weight 50 + 35 = 85, session 2 - 35 % 2 = 1, and 10:00 plus 35
  // minutes.
  auto h = store().GetExerciseHistory(1, 1);
  ASSERT_TRUE(h && h->size() == 1);
  EXPECT_EQ(h->front().WeightKg, 85);
  EXPECT_EQ(h->front().SessionID, 1);
  EXPECT_EQ(FormatRFC3339(h->front().LoggedAt), "2025-03-01T10:35:00Z");
}

// A broken schema makes every step fail with its own prefix; the cause stays attached.
TEST(WorkoutStoreErrors, FailedStepsAreWrapped) {
  TestDB db;
  db.Exec(kWorkoutFixture);
  // Only the log table disappears under its name. Sessions and exercises still answer, so the
  // guards for session 1 pass and the failure falls on the statement that touches the logs.
  db.Exec("ALTER TABLE session_logs RENAME TO session_logs_old;");
  struct Case {
    const char* name;
    std::function<std::optional<Error>(Store&)> run;
    std::string prefix;
  };
  // Generic, because the operations return different Result types and DeleteLog a Status; all of
  // them test as true on success and offer error().
  auto err = [](const auto& r) -> std::optional<Error> {
    if (r) return std::nullopt;
    return r.error();
  };
  const Case cases[] = {
      {"get session", [&](Store& s) { return err(s.GetSession(1)); }, "Logs abfragen: "},
      {"create log",
       [&](Store& s) {
         return err(s.CreateLog(1, {1, 1, 50, 5, ""}));
       },
       "Log erstellen: "},
      {"update log", [&](Store& s) { return err(s.UpdateLog(1, 1, {})); }, "Log prüfen: "},
      {"delete log", [&](Store& s) { return err(s.DeleteLog(1, 1)); }, "Log löschen: "},
      {"last log", [&](Store& s) { return err(s.GetLastLog(1)); }, "Letzten Log abfragen: "},
      {"get log", [&](Store& s) { return err(s.getLog(1)); }, "Log abfragen: "},
      {"overview", [&](Store& s) { return err(s.GetStatsOverview()); }, "Übersicht abfragen: "},
      {"history", [&](Store& s) { return err(s.GetExerciseHistory(1, 30)); },
       "Übungshistorie abfragen: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Error> e = c.run(db.store());
    ASSERT_TRUE(e);
    // rfind with start position 0 matches only at the beginning, so this is a test for the prefix.
    EXPECT_EQ(e->Text().rfind(c.prefix, 0), 0u) << e->Text();
    // Must end the test when there is no cause, because the next line dereferences it.
    ASSERT_NE(e->Cause(), nullptr);
    EXPECT_TRUE(e->Cause()->Contains("no such table")) << e->Text();
  }
}

}  // namespace
}  // namespace ferlavo::store
