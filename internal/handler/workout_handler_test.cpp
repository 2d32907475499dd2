/*
 * Sends requests to the session, log, history and overview routes in process and checks statuses,
 * bodies and the rows left in the database. The tests on the shared fixture each start from the
 * same few rows in a database of their own, and many run a table of requests through RunCases or
 * CheckLists before looking closer at single answers. Requests within a test share that database,
 * so refusals tend to come first and a query then shows that they changed nothing. The store
 * failure test builds a new API for each request instead, because its schema change would spoil
 * the following ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "internal/handler/handler.h"
#include "internal/handler/test_api.h"
#include "internal/model/session_log.h"
#include "platform/json/json.h"

namespace ferlavo::handler {
namespace {

// The store's workout rows, and logs on them: log 10 in open session 1, log 11 in ended
// session 2, and session 3 (open) with log 12.
const std::string kFixture = std::string(store::kWorkoutFixture) + R"sql(
  INSERT INTO sessions (id, set_id, started_at) VALUES (3, 1, '2025-03-03 10:00:00');
  INSERT INTO session_logs (id, session_id, exercise_id, exercise_name, set_number, weight_kg,
                            reps, note, logged_at) VALUES
    (10, 1, 1, 'Bankdrücken', 1, 80, 8, 'schwer', '2025-03-01 10:05:00'),
    (11, 2, 1, 'Bankdrücken', 1, 100, 5, '', '2025-03-02 10:30:00'),
    (12, 3, 2, 'Kniebeuge', 1, 60, 10, '', '2025-03-03 10:05:00');
)sql";

// The message goes in unescaped, so it must hold no quote or backslash. Ten characters stand
// before it and three after it, the newline included; StoreFailuresAnswer500 counts on both to cut
// the message out again. For "ab" the body has 15 characters, and 15 - 13 = 2 are taken from
// position 10.
std::string ErrorBody(const std::string& message) { return "{\"error\":\"" + message + "\"}\n"; }

// A body that does not decode is recorded as a failure together with its text, but the test goes
// on with whatever `v` then holds. Callers that index into a decoded list must check its size
// first.
template <class T>
T DecodeBody(const http::ResponseWriter& w) {
  T v{};
  Status s = json::Decode(w.body(), v);
  EXPECT_TRUE(s) << (s ? "" : s.error().Text()) << "\n" << w.body();
  return v;
}

// Searches the raw text, because a decoded value cannot tell an absent key from an empty field.
// The key is found at any depth: a "note" inside a nested log counts too, and for a list a miss
// means that no item has the key.
bool HasKey(const http::ResponseWriter& w, const std::string& key) {
  return w.body().find("\"" + key + "\":") != std::string::npos;
}

// A list asked for: how many items it must hold, and the key of the first.
struct ListCase {
  std::string target;
  size_t size;
  // What counts as the key is up to `check`: the session's id in ListSessionsPagesNewestFirst, the
  // set number in HistoryLimits. It is not read for an empty list, so those cases carry 0.
  int64_t first;
};

// Asks for each list; an empty one must be written "[]", a non-empty one goes to `check`
// with the answer and its case.
template <class T, class Check>
void CheckLists(TestAPI& api, const std::vector<ListCase>& cases, Check check) {
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.target);
    auto w = api.Do("GET", c.target);
    // A failed ASSERT returns from CheckLists, so the lists after this one are not asked for.
    ASSERT_EQ(w.status(), 200);
    auto list = DecodeBody<std::vector<T>>(w);
    ASSERT_EQ(list.size(), c.size);
    if (list.empty()) {
      // Compares the raw text, since the decoded list only tells that there were no items.
      EXPECT_EQ(w.body(), "[]\n");
      continue;
    }
    // The list has at least one item here, so `check` may call front() without a test of its own.
    check(w, list, c);
  }
}

// GoogleTest builds a new object for each TEST_F, so each test has its own API and database, and
// rows written by one are not seen by another.
class WorkoutAPITest : public ::testing::Test {
 protected:
  void SetUp() override { api_.db().Exec(kFixture); }

  // Reads the database past the API, to show what was stored and not just what was answered.
  // Results are text, so a count is compared with "3" and not with 3.
  std::string Query(const std::string& sql) { return api_.db().QueryText(sql); }

  TestAPI api_;
};

// One request and the answer it must get; `body` empty means "only check the status".
struct Case {
  const char* method;
  std::string target;
  std::string request;
  int status;
  std::string body;
};

// Sends the cases in order to one API, so an accepted write is still there for the cases after it.
// The checks are all EXPECT: a wrong answer is reported under its trace and the remaining cases
// still run.
void RunCases(TestAPI& api, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target + " " + c.request);
    auto w = api.Do(c.method, c.target, c.request);
    EXPECT_EQ(w.status(), c.status) << w.body();
    if (!c.body.empty()) {
      EXPECT_EQ(w.body(), c.body);
    }
    // A 204 has no body and so no type to announce; every other answer, errors included, must be
    // JSON.
    if (w.status() != 204) {
      EXPECT_EQ(w.Header().Get("Content-Type"), "application/json");
    }
  }
}

// An unreadable body, a wrong type and the unknown key "id" share one message. A missing, null or
// zero set_id counts as not given, while -1 passes that check and is refused only because no such
// set exists. Set 2 is soft-deleted and gets the same answer as the unknown set 42.
TEST_F(WorkoutAPITest, CreateSessionOutcomes) {
  const std::vector<Case> cases = {
      {"POST", "/api/v1/sessions", "", 400, ErrorBody("Ungültiger Request-Body")},
      {"POST", "/api/v1/sessions", "{", 400, ErrorBody("Ungültiger Request-Body")},
      {"POST", "/api/v1/sessions", R"({"set_id":"1"})", 400, ErrorBody("Ungültiger Request-Body")},
      {"POST", "/api/v1/sessions", R"({"set_id":1,"id":4})", 400,
       ErrorBody("Ungültiger Request-Body")},
      {"POST", "/api/v1/sessions", "{}", 400, ErrorBody("set_id ist erforderlich")},
      {"POST", "/api/v1/sessions", R"({"set_id":null})", 400, ErrorBody("set_id ist erforderlich")},
      {"POST", "/api/v1/sessions", R"({"set_id":0})", 400, ErrorBody("set_id ist erforderlich")},
      {"POST", "/api/v1/sessions", R"({"set_id":42})", 400, ErrorBody("Set 42 existiert nicht")},
      {"POST", "/api/v1/sessions", R"({"set_id":2})", 400, ErrorBody("Set 2 existiert nicht")},
      {"POST", "/api/v1/sessions", R"({"set_id":-1})", 400, ErrorBody("Set -1 existiert nicht")},
  };
  RunCases(api_, cases);
  // Still the three sessions of the fixture: none of the refusals left a row behind.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM sessions"), "3");

  auto w = api_.Do("POST", "/api/v1/sessions", R"({"set_id":1})");
  ASSERT_EQ(w.status(), 201) << w.body();
  auto s = DecodeBody<model::Session>(w);
  // The fixture takes the ids 1 to 3.
  EXPECT_EQ(s.ID, 4);
  EXPECT_EQ(s.SetName, "Push");
  EXPECT_EQ(s.Note, "");
  // An empty note is still written, whereas an end time that is not set and an empty list of logs
  // are left out.
  EXPECT_TRUE(HasKey(w, "note"));
  EXPECT_FALSE(HasKey(w, "ended_at"));
  EXPECT_FALSE(HasKey(w, "logs"));
}

// The id must be a whole number: "1.0" is refused with 400, but "+1" is read as 1. 0 is a
// well-formed id that no session has, hence 404 and not 400.
TEST_F(WorkoutAPITest, GetSessionOutcomes) {
  const std::vector<Case> cases = {
      {"GET", "/api/v1/sessions/abc", "", 400, ErrorBody("Ungültige ID")},
      {"GET", "/api/v1/sessions/1.0", "", 400, ErrorBody("Ungültige ID")},
      {"GET", "/api/v1/sessions/99", "", 404, ErrorBody("Session nicht gefunden")},
      {"GET", "/api/v1/sessions/0", "", 404, ErrorBody("Session nicht gefunden")},
      {"GET", "/api/v1/sessions/+1", "", 200, ""},
  };
  RunCases(api_, cases);
  api_.db().Exec("INSERT INTO sessions (id, set_id) VALUES (4, 2)");  // soft-deleted set
  auto empty = api_.Do("GET", "/api/v1/sessions/4");
  ASSERT_EQ(empty.status(), 200);
  // A session stays readable after its set was deleted; this placeholder takes the place of the
  // set's name.
  EXPECT_EQ(DecodeBody<model::Session>(empty).SetName, "Gelöscht");
  EXPECT_FALSE(HasKey(empty, "logs"));
  EXPECT_FALSE(HasKey(empty, "ended_at"));

  auto ended = api_.Do("GET", "/api/v1/sessions/2");
  ASSERT_EQ(ended.status(), 200);
  // The raw text also fixes the order of the keys and the form of the time, which a decoded
  // session would not show.
  EXPECT_NE(ended.body().find(R"("ended_at":"2025-03-02T11:00:00Z","note":"fertig","logs":[)"),
            std::string::npos)
      << ended.body();
}

TEST_F(WorkoutAPITest, ListSessionsPagesNewestFirst) {
  // 25 more sessions, each started a minute after the one before; ids ascend with time.
  api_.db().Exec(R"sql(
    WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < 28)
    INSERT INTO sessions (id, set_id, started_at)
    SELECT i, 1, datetime('2025-04-01 10:00:00', '+' || i || ' minutes') FROM n;
  )sql");
  // There are 28 sessions now, with id 28 the newest. limit=2&offset=2 skips 28 and 27 and so
  // begins at 26; limit=-1 lifts the limit, and with offset=27 leaves only session 1. An
  // unreadable limit falls back to 20 and an unreadable or negative offset to 0, while limit=0 is
  // taken at its word and gives nothing.
  const std::vector<ListCase> pages = {
      {"/api/v1/sessions", 20, 28},
      {"/api/v1/sessions?limit=abc", 20, 28},
      {"/api/v1/sessions?limit=", 20, 28},
      {"/api/v1/sessions?limit=2", 2, 28},
      {"/api/v1/sessions?limit=2&offset=2", 2, 26},
      {"/api/v1/sessions?limit=-1", 28, 28},
      {"/api/v1/sessions?limit=-1&offset=27", 1, 1},
      {"/api/v1/sessions?offset=-5&limit=1", 1, 28},
      {"/api/v1/sessions?offset=abc", 20, 28},
      {"/api/v1/sessions?limit=0", 0, 0},
      {"/api/v1/sessions?offset=28", 0, 0},
      {"/api/v1/sessions?offset=100&limit=5", 0, 0},
  };
  CheckLists<model::Session>(api_, pages, [](const auto& w, const auto& list, const ListCase& p) {
    EXPECT_EQ(list.front().ID, p.first);
    // Each id must be one below its predecessor, which shows both the order and that no session is
    // skipped or repeated within a page.
    for (size_t i = 1; i < list.size(); ++i) EXPECT_EQ(list[i].ID, list[i - 1].ID - 1);
    EXPECT_FALSE(HasKey(w, "logs"));  // sessions 1 to 3 have logs
  });
}

// Ending a session is lenient about its body, unlike creating one. Broken JSON, a value that is
// not an object or a note that is not text still ends the session, with an empty note; an unknown
// key such as "mood" does not cost the note beside it. Blanks around the text are kept.
TEST_F(WorkoutAPITest, EndSessionNoteRules) {
  struct NoteCase {
    std::string body;
    std::string note;
  };
  const NoteCase cases[] = {
      {"", ""},
      {"   ", ""},
      {"{", ""},
      {"kein json", ""},
      {"[\"note\"]", ""},
      {"\"note\"", ""},
      {R"({"note":5})", ""},
      {R"({"note":null})", ""},
      {R"({"mood":"top"})", ""},
      {R"({"note":"gut","mood":"top"})", "gut"},
      {R"({"note":"  nicht getrimmt  "})", "  nicht getrimmt  "},
  };
  // Counting starts above the fixture's ids, so the first case uses session 101. Each case needs
  // an open session of its own, because a session can be ended only once.
  int64_t id = 100;
  for (const NoteCase& c : cases) {
    SCOPED_TRACE(c.body);
    ++id;
    api_.db().Exec("INSERT INTO sessions (id, set_id) VALUES (" + std::to_string(id) + ", 1)");
    auto w = api_.Do("PUT", "/api/v1/sessions/" + std::to_string(id) + "/end", c.body);
    ASSERT_EQ(w.status(), 200) << w.body();
    auto s = DecodeBody<model::Session>(w);
    EXPECT_EQ(s.Note, c.note);
    EXPECT_TRUE(s.EndedAt);
    // The stored note must match as well, not just the one in the answer.
    EXPECT_EQ(Query("SELECT note FROM sessions WHERE id = " + std::to_string(id)), c.note);
  }
}

// An unknown session and one that has already ended get the same 404, so the answer does not tell
// which of the two it was. Ending session 1 twice then shows that the second request changes
// neither the note nor the end time.
TEST_F(WorkoutAPITest, EndSessionOutcomes) {
  const std::vector<Case> cases = {
      {"PUT", "/api/v1/sessions/abc/end", R"({"note":"x"})", 400, ErrorBody("Ungültige ID")},
      {"PUT", "/api/v1/sessions/99/end", "", 404,
       ErrorBody("Session nicht gefunden oder bereits beendet")},
      {"PUT", "/api/v1/sessions/2/end", R"({"note":"x"})", 404,
       ErrorBody("Session nicht gefunden oder bereits beendet")},
  };
  RunCases(api_, cases);
  auto first = api_.Do("PUT", "/api/v1/sessions/1/end", R"({"note":"erste"})");
  ASSERT_EQ(first.status(), 200) << first.body();
  const std::string endedAt = Query("SELECT ended_at FROM sessions WHERE id = 1");
  // Guards the last comparison of this test: two empty texts would be equal as well, without the
  // session having ended.
  ASSERT_NE(endedAt, "");
  auto s = DecodeBody<model::Session>(first);
  EXPECT_EQ(s.Note, "erste");
  // The answer to ending carries the session's logs. The size must be asserted before Logs[0] is
  // read.
  ASSERT_EQ(s.Logs.size(), 1u);
  EXPECT_EQ(s.Logs[0].ID, 10);
  auto second = api_.Do("PUT", "/api/v1/sessions/1/end", R"({"note":"zweite"})");
  EXPECT_EQ(second.status(), 404);
  EXPECT_EQ(second.body(), ErrorBody("Session nicht gefunden oder bereits beendet"));
  EXPECT_EQ(Query("SELECT note FROM sessions WHERE id = 1"), "erste");
  EXPECT_EQ(Query("SELECT ended_at FROM sessions WHERE id = 1"), endedAt);
}

// The cases fix the order of the checks as well as their messages. A bad session id is reported
// before an empty body, and set number 0 before a weight and reps that are also too high. The body
// "null" is read as a request with no field set, so it fails at the set number. The last case
// meets log 10, which already holds set 1 of exercise 1 in session 1.
TEST_F(WorkoutAPITest, CreateLogOutcomes) {
  // Sent three times: refused for the unknown session 99, accepted for session 1, and then refused
  // there as a duplicate.
  const std::string ok = R"({"exercise_id":1,"set_number":2,"weight_kg":82.5,"reps":6})";
  const std::vector<Case> cases = {
      {"POST", "/api/v1/sessions/abc/logs", "", 400, ErrorBody("Ungültige Session-ID")},
      {"POST", "/api/v1/sessions/1/logs", "", 400, ErrorBody("Ungültiger Request-Body")},
      {"POST", "/api/v1/sessions/1/logs", R"({"exercise_id":1,"set_number":1,"id":3})", 400,
       ErrorBody("Ungültiger Request-Body")},
      {"POST", "/api/v1/sessions/1/logs", R"({"exercise_id":1,"set_number":1.5})", 400,
       ErrorBody("Ungültiger Request-Body")},
      {"POST", "/api/v1/sessions/1/logs", "null", 400, ErrorBody("Satznummer muss ≥ 1 sein")},
      {"POST", "/api/v1/sessions/1/logs", R"({"exercise_id":1})", 400,
       ErrorBody("Satznummer muss ≥ 1 sein")},
      {"POST", "/api/v1/sessions/1/logs",
       R"({"exercise_id":1,"set_number":0,"weight_kg":1000,"reps":1000})", 400,
       ErrorBody("Satznummer muss ≥ 1 sein")},
      {"POST", "/api/v1/sessions/1/logs", R"({"exercise_id":1,"set_number":2,"weight_kg":-0.5})",
       400, ErrorBody("Gewicht muss zwischen 0 und 999 kg liegen")},
      {"POST", "/api/v1/sessions/1/logs", R"({"exercise_id":1,"set_number":2,"reps":1000})", 400,
       ErrorBody("Wiederholungen müssen zwischen 0 und 999 liegen")},
      // The closed-session guard comes before the exercise lookup.
      {"POST", "/api/v1/sessions/2/logs", R"({"exercise_id":42,"set_number":2})", 400,
       ErrorBody("Session ist bereits beendet")},
      {"POST", "/api/v1/sessions/99/logs", ok, 400, ErrorBody("Session 99 existiert nicht")},
      {"POST", "/api/v1/sessions/1/logs", R"({"exercise_id":3,"set_number":2})", 400,
       ErrorBody("Übung 3 existiert nicht")},
      {"POST", "/api/v1/sessions/1/logs", R"({"set_number":2})", 400,
       ErrorBody("Übung 0 existiert nicht")},
      {"POST", "/api/v1/sessions/1/logs", R"({"exercise_id":1,"set_number":1})", 409,
       ErrorBody("UNIQUE_VIOLATION: Satz 1 für diese Übung existiert bereits")},
  };
  RunCases(api_, cases);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM session_logs"), "3");

  auto w = api_.Do("POST", "/api/v1/sessions/1/logs", ok);
  ASSERT_EQ(w.status(), 201) << w.body();
  auto log = DecodeBody<model::SessionLog>(w);
  // Follows the fixture's logs 10 to 12.
  EXPECT_EQ(log.ID, 13);
  EXPECT_EQ(log.SessionID, 1);
  EXPECT_EQ(log.ExerciseName, "Bankdrücken");
  EXPECT_EQ(log.SetNumber, 2);
  EXPECT_EQ(log.WeightKg, 82.5);
  EXPECT_EQ(log.Reps, 6);
  EXPECT_TRUE(HasKey(w, "note"));
  // Depends on the log just created, which the first case repeats. A set number is unique per
  // exercise within a session, so exercise 2 may use 2 as well. 999 is still allowed for weight
  // and reps, 0 too, and a set number of 1000 passes where such a weight or such reps would not.
  const std::vector<Case> more = {
      {"POST", "/api/v1/sessions/1/logs", ok, 409,
       ErrorBody("UNIQUE_VIOLATION: Satz 2 für diese Übung existiert bereits")},
      // The same number for another exercise, and the accepted bounds.
      {"POST", "/api/v1/sessions/1/logs",
       R"({"exercise_id":2,"set_number":2,"weight_kg":999,"reps":0})", 201, ""},
      {"POST", "/api/v1/sessions/1/logs",
       R"({"exercise_id":2,"set_number":1000,"weight_kg":0,"reps":999})", 201, ""},
  };
  RunCases(api_, more);
}

// Two requests race for the same set number of one exercise. Whichever comes first, one must be
// accepted and the other told of the conflict, with no second row and no other error.
TEST_F(WorkoutAPITest, ConcurrentCreatesOfOneSetNumberYieldOneRow) {
  // Number 1 is taken by log 10, so the rounds use 2 to 11. Ten rounds give the two requests more
  // chances to overlap than a single one.
  for (int set = 2; set < 12; ++set) {
    SCOPED_TRACE(set);
    const std::string body =
        R"({"exercise_id":1,"weight_kg":50,"reps":5,"set_number":)" + std::to_string(set) + "}";
    // Each thread writes only its own element, so no lock is needed; the values are read after
    // both joins.
    int statuses[2] = {0, 0};
    // Holds the first thread back until the second has arrived, so that thread start-up does not
    // put the requests one after the other.
    std::latch start(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      // `t` is copied because the loop changes it while the thread may still be starting. What is
      // taken by reference outlives the threads, which are joined within the same round.
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        statuses[t] = api_.Do("POST", "/api/v1/sessions/1/logs", body).status();
      });
    }
    for (auto& th : threads) th.join();
    // The smaller and the larger status are compared, since either thread may win.
    EXPECT_EQ(std::min(statuses[0], statuses[1]), 201);
    EXPECT_EQ(std::max(statuses[0], statuses[1]), 409);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM session_logs WHERE session_id = 1 AND set_number = " +
                    std::to_string(set)),
              "1");
  }
}

// The session id is checked before the log id, and the weight before the reps: 999.5 kg with -1
// reps is answered with the weight's message. An ended session is refused before the log is looked
// up, so log 999 in session 2 gets the same answer as log 11. Log 10 belongs to session 1 and is
// therefore not found under session 3.
TEST_F(WorkoutAPITest, UpdateLogOutcomes) {
  const std::string note = R"({"note":"neu"})";
  const std::vector<Case> cases = {
      {"PUT", "/api/v1/sessions/abc/logs/x", note, 400, ErrorBody("Ungültige Session-ID")},
      {"PUT", "/api/v1/sessions/1/logs/x", note, 400, ErrorBody("Ungültige Log-ID")},
      {"PUT", "/api/v1/sessions/1/logs/10", "", 400, ErrorBody("Ungültiger Request-Body")},
      {"PUT", "/api/v1/sessions/1/logs/10", R"({"weight_kg":"80"})", 400,
       ErrorBody("Ungültiger Request-Body")},
      {"PUT", "/api/v1/sessions/1/logs/10", R"({"set_number":2})", 400,
       ErrorBody("Ungültiger Request-Body")},
      {"PUT", "/api/v1/sessions/1/logs/10", R"({"weight_kg":999.5,"reps":-1})", 400,
       ErrorBody("Gewicht muss zwischen 0 und 999 kg liegen")},
      {"PUT", "/api/v1/sessions/1/logs/10", R"({"reps":1000})", 400,
       ErrorBody("Wiederholungen müssen zwischen 0 und 999 liegen")},
      {"PUT", "/api/v1/sessions/2/logs/999", note, 400, ErrorBody("Session ist bereits beendet")},
      {"PUT", "/api/v1/sessions/2/logs/11", note, 400, ErrorBody("Session ist bereits beendet")},
      {"PUT", "/api/v1/sessions/99/logs/10", note, 500,
       ErrorBody("Fehler beim Aktualisieren des Satzes")},
      {"PUT", "/api/v1/sessions/1/logs/999", note, 404, ErrorBody("Log nicht gefunden")},
      {"PUT", "/api/v1/sessions/3/logs/10", note, 404, ErrorBody("Log nicht gefunden")},
  };
  RunCases(api_, cases);
  // Three notes joined by '|': "schwer" from log 10 and two empty ones. Had a refused request been
  // stored, "neu" would show up here.
  EXPECT_EQ(Query("SELECT group_concat(note, '|') FROM session_logs"), "schwer||");

  // A field that is absent keeps its stored value, and "null" counts as a body with no fields.
  // Both are accepted and leave the log as it was.
  for (const char* unchanged : {"{}", "null"}) {
    SCOPED_TRACE(unchanged);
    auto w = api_.Do("PUT", "/api/v1/sessions/1/logs/10", unchanged);
    ASSERT_EQ(w.status(), 200) << w.body();
    auto log = DecodeBody<model::SessionLog>(w);
    EXPECT_EQ(log.WeightKg, 80);
    EXPECT_EQ(log.Reps, 8);
    EXPECT_EQ(log.Note, "schwer");
  }
  // Zero and the empty text are values, not gaps: they replace 80 and "schwer", while the absent
  // reps stay at 8.
  auto w = api_.Do("PUT", "/api/v1/sessions/1/logs/10", R"({"weight_kg":0,"note":""})");
  ASSERT_EQ(w.status(), 200) << w.body();
  // The correction keeps the original log time, stored as '2025-03-01 10:05:00' and answered with
  // "T" and "Z".
  EXPECT_NE(w.body().find(R"("weight_kg":0,"reps":8,"note":"","logged_at":"2025-03-01T10:05:00Z")"),
            std::string::npos)
      << w.body();
}

// As with updates, the ended session is refused before the log is looked up, and a log is found
// only under its own session.
TEST_F(WorkoutAPITest, DeleteLogOutcomes) {
  const std::vector<Case> cases = {
      {"DELETE", "/api/v1/sessions/abc/logs/x", "", 400, ErrorBody("Ungültige Session-ID")},
      {"DELETE", "/api/v1/sessions/1/logs/x", "", 400, ErrorBody("Ungültige Log-ID")},
      {"DELETE", "/api/v1/sessions/2/logs/999", "", 400, ErrorBody("Session ist bereits beendet")},
      {"DELETE", "/api/v1/sessions/2/logs/11", "", 400, ErrorBody("Session ist bereits beendet")},
      {"DELETE", "/api/v1/sessions/99/logs/10", "", 500,
       ErrorBody("Fehler beim Löschen des Satzes")},
      {"DELETE", "/api/v1/sessions/3/logs/10", "", 404, ErrorBody("Log nicht gefunden")},
  };
  RunCases(api_, cases);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM session_logs"), "3");

  // Session 1 is open and owns log 10, so this deletion goes through. The repeat finds nothing,
  // and the final count of two shows that no other row went with it.
  ExpectDeleted(api_, "/api/v1/sessions/1/logs/10");
  auto again = api_.Do("DELETE", "/api/v1/sessions/1/logs/10");
  EXPECT_EQ(again.status(), 404);
  EXPECT_EQ(again.body(), ErrorBody("Log nicht gefunden"));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM session_logs"), "2");
}

TEST_F(WorkoutAPITest, LastLogOutcomes) {
  // Correcting the older log of exercise 1 leaves the newer one as the last.
  ASSERT_EQ(api_.Do("PUT", "/api/v1/sessions/1/logs/10", R"({"weight_kg":85})").status(), 200);
  // Log 10 now has 85 kg but is from March 1, so log 11 with 100 kg from March 2 is still the
  // answer. An unknown exercise and one without logs get the same 404.
  const std::vector<Case> cases = {
      {"GET", "/api/v1/exercises/abc/last-log", "", 400, ErrorBody("Ungültige ID")},
      {"GET", "/api/v1/exercises/42/last-log", "", 404, ErrorBody("Noch kein Log für diese Übung")},
      {"GET", "/api/v1/exercises/3/last-log", "", 404, ErrorBody("Noch kein Log für diese Übung")},
      {"GET", "/api/v1/exercises/1/last-log", "", 200, "{\"weight_kg\":100,\"reps\":5}\n"},
      {"GET", "/api/v1/exercises/2/last-log", "", 200, "{\"weight_kg\":60,\"reps\":10}\n"},
  };
  RunCases(api_, cases);
}

TEST_F(WorkoutAPITest, HistoryLimits) {
  // Adds set numbers 2 to 40 for exercise 1, a minute apart on March 5. They are later than both
  // of its fixture logs, so the newest entry is set number 40. The last row gives the soft-deleted
  // exercise 3 a log.
  api_.db().Exec(R"sql(
    WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 40)
    INSERT INTO session_logs (session_id, exercise_id, exercise_name, set_number, weight_kg,
                              reps, logged_at)
    SELECT 1, 1, 'Bankdrücken', i, 50, 5, datetime('2025-03-05 10:00:00', '+' || i || ' minutes')
    FROM n;
    INSERT INTO session_logs (session_id, exercise_id, exercise_name, set_number, weight_kg,
                              reps) VALUES (1, 3, 'Alt & neu', 1, 20, 10);
  )sql");
  // Without a readable limit the history stops at 30 entries. 0 asks for none and -1 for all of
  // them. Unlike the last log, an exercise without logs gets an empty list and not a 404.
  const std::vector<ListCase> cases = {
      {"/api/v1/exercises/1/history", 30, 40},
      {"/api/v1/exercises/1/history?limit=abc", 30, 40},
      {"/api/v1/exercises/1/history?limit=5", 5, 40},
      {"/api/v1/exercises/1/history?limit=0", 0, 0},
      {"/api/v1/exercises/1/history?limit=-1", 41, 40},  // the fixture's two and these 39
      {"/api/v1/exercises/3/history", 1, 1},             // soft-deleted exercise
      {"/api/v1/exercises/42/history", 0, 0},
  };
  CheckLists<model::SessionLog>(api_, cases, [](const auto&, const auto& list, const ListCase& c) {
    EXPECT_EQ(list.front().SetNumber, c.first);
  });
  auto bad = api_.Do("GET", "/api/v1/exercises/x/history");
  EXPECT_EQ(bad.status(), 400);
  EXPECT_EQ(bad.body(), ErrorBody("Ungültige ID"));
}

// Uses TEST and not the fixture class, so no workout rows are loaded. Sums over nothing must come
// out as 0 and the exercises as an empty list, not as null.
TEST(WorkoutAPIStats, EmptyOverview) {
  TestAPI api;
  auto w = api.Do("GET", "/api/v1/stats/overview");
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.body(),
            "{\"total_sessions\":0,\"total_volume_kg\":0,\"sessions_this_week\":0,"
            "\"exercises\":[]}\n");
}

TEST_F(WorkoutAPITest, OverviewCarriesStoredTextAndSoftDeletedLines) {
  api_.db().Exec(
      "INSERT INTO session_logs (session_id, exercise_id, exercise_name, set_number, "
      "weight_kg, reps, logged_at) VALUES (1, 3, 'Alt & neu', 1, 20.5, 2, "
      "'2025-02-01 08:00:00')");
  auto w = api_.Do("GET", "/api/v1/stats/overview");
  ASSERT_EQ(w.status(), 200);
  // The volume is weight times reps: 80 x 8 + 100 x 5 = 1140 for exercise 1, 60 x 10 = 600 for
  // exercise 2 and 20.5 x 2 = 41 for exercise 3, together 1781. The exercises are ordered by their
  // last training, newest first. last_trained keeps the database's form with a blank, and the '&'
  // of the name is written as an escape.
  EXPECT_EQ(w.body(),
            "{\"total_sessions\":1,\"total_volume_kg\":1781,\"sessions_this_week\":0,"
            "\"exercises\":["
            "{\"exercise_id\":2,\"exercise_name\":\"Kniebeuge\",\"max_weight_kg\":60,"
            "\"total_volume_kg\":600,\"total_sets\":1,\"last_trained\":\"2025-03-03 10:05:00\"},"
            "{\"exercise_id\":1,\"exercise_name\":\"Bankdrücken\",\"max_weight_kg\":100,"
            "\"total_volume_kg\":1140,\"total_sets\":2,\"last_trained\":\"2025-03-02 10:30:00\"},"
            "{\"exercise_id\":3,\"exercise_name\":\"Alt \\u0026 neu\",\"max_weight_kg\":20.5,"
            "\"total_volume_kg\":41,\"total_sets\":1,\"last_trained\":\"2025-02-01 08:00:00\"}"
            "]}\n");
}

// A read-back that finds nothing (here a trigger removes the new row at once).
TEST_F(WorkoutAPITest, ReadBackThatFindsNothing) {
  // The triggers run as part of the insert or update itself, so the row is already gone when the
  // store reads it back.
  api_.db().Exec(R"sql(
    CREATE TRIGGER vanish_log AFTER INSERT ON session_logs
      BEGIN DELETE FROM session_logs WHERE id = NEW.id; END;
    CREATE TRIGGER vanish_on_update AFTER UPDATE ON session_logs
      BEGIN DELETE FROM session_logs WHERE id = NEW.id; END;
  )sql");
  // Creating still answers 201, with null for the log, whereas an update that reads nothing back
  // counts as not found.
  const std::vector<Case> cases = {
      {"POST", "/api/v1/sessions/1/logs", R"({"exercise_id":1,"set_number":2})", 201, "null\n"},
      {"PUT", "/api/v1/sessions/1/logs/10", R"({"reps":9})", 404, ErrorBody("Log nicht gefunden")},
  };
  RunCases(api_, cases);
}

// Every store failure is answered with the handler's fixed message, never the cause.
TEST(WorkoutAPIErrors, StoreFailuresAnswer500) {
  // `sql` damages the schema after the fixture is loaded; `request` is then the one call made on
  // it, with the answer expected.
  struct Broken {
    const char* sql;
    Case request;
  };
  // A renamed table makes each statement that uses the old name fail with SQLite's "no such
  // table". With only the logs gone, the sessions can still be read, so the failure comes at a
  // later step of the request.
  const char* noSessions = "ALTER TABLE sessions RENAME TO sessions_old";
  const char* noLogs = "ALTER TABLE session_logs RENAME TO session_logs_old";
  const Broken cases[] = {
      {noSessions,
       {"POST", "/api/v1/sessions", R"({"set_id":1})", 500,
        ErrorBody("Fehler beim Starten der Session")}},
      {noSessions,
       {"GET", "/api/v1/sessions", "", 500, ErrorBody("Fehler beim Laden der Sessions")}},
      {noLogs, {"GET", "/api/v1/sessions/1", "", 500, ErrorBody("Fehler beim Laden der Session")}},
      {noLogs,
       {"PUT", "/api/v1/sessions/1/end", "", 500, ErrorBody("Fehler beim Beenden der Session")}},
      {noLogs,
       {"POST", "/api/v1/sessions/1/logs", R"({"exercise_id":1,"set_number":2})", 500,
        ErrorBody("Fehler beim Loggen des Satzes")}},
      {noLogs,
       {"PUT", "/api/v1/sessions/1/logs/10", "{}", 500,
        ErrorBody("Fehler beim Aktualisieren des Satzes")}},
      {noLogs,
       {"DELETE", "/api/v1/sessions/1/logs/10", "", 500,
        ErrorBody("Fehler beim Löschen des Satzes")}},
      {noLogs,
       {"GET", "/api/v1/exercises/1/last-log", "", 500,
        ErrorBody("Fehler beim Laden des letzten Logs")}},
      {noLogs,
       {"GET", "/api/v1/exercises/1/history", "", 500,
        ErrorBody("Fehler beim Laden der Übungshistorie")}},
      {noLogs,
       {"GET", "/api/v1/stats/overview", "", 500, ErrorBody("Fehler beim Laden der Statistiken")}},
  };
  // The damage is not undone, so each case gets a new API and database.
  for (const Broken& b : cases) {
    TestAPI api;
    api.db().Exec(kFixture);
    api.db().Exec(b.sql);
    ::testing::internal::CaptureStderr();
    // Compares the whole body, which also shows that the cause does not reach the client.
    RunCases(api, {b.request});
    // Ends the capture begun just before the request, so the text holds only what this one request
    // logged.
    const std::string log = ::testing::internal::GetCapturedStderr();
    // One line: the answer's message, then the store's step chain down to SQLite's text.
    const std::string message = b.request.body.substr(10, b.request.body.size() - 13);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find(" " + message + ": "), std::string::npos) << log;
    // The cause must appear in the log, as the client gets only the fixed message.
    EXPECT_NE(log.find(": no such table: "), std::string::npos) << log;
  }
  // The session whose read-back failed stays ended.
  TestAPI api;
  api.db().Exec(kFixture);
  api.db().Exec(noLogs);
  // The end time is written before the logs are read for the answer, and the failed read does not
  // take it back. The client sees a 500 although the session has ended.
  ASSERT_EQ(api.Do("PUT", "/api/v1/sessions/1/end").status(), 500);
  EXPECT_NE(api.db().QueryText("SELECT ended_at FROM sessions WHERE id = 1"), "");
}

}  // namespace
}  // namespace ferlavo::handler
