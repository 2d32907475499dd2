/*
 * Inserts seven sets for one exercise over two sessions, asks the running API for that exercise's
 * progress and compares the JSON as text. The rows are built so that each rule shows in a number:
 * warm-ups are told by how the note begins, a set of 0 repetitions counts as a set but sets no
 * record, and of two equal sets the earlier one wins. The second test loads the same rows and goes
 * through bad ids, day filters and an exercise without sets. The comparisons are byte for byte, so
 * field order and number format are part of what is checked.
 */
#include <gtest/gtest.h>

#include <string>

#include "internal/handler/test_api.h"

namespace ferlavo::handler {
namespace {

// Exercise 3 is soft-deleted (fixture) and keeps its logs. Session 1: two warm-ups and three
// working sets; session 2: two working sets, one of 12 repetitions; a warm-up heavier than
// every working set must not count anywhere but in the number of sets.
const std::string kProgress = std::string(store::kWorkoutFixture) + R"sql(
  INSERT INTO session_logs (id, session_id, exercise_id, exercise_name, set_number, weight_kg,
                            reps, note, logged_at) VALUES
    (1, 1, 3, 'Alt', 1, 40, 8, 'Aufwärmsatz', '2025-03-01 10:01:00'),
    (2, 1, 3, 'Alt', 2, 200, 1, '  Aufwärmsatz; schwer', '2025-03-01 10:02:00'),
    (3, 1, 3, 'Alt', 3, 100, 5, '', '2025-03-01 10:05:00'),
    (4, 1, 3, 'Alt', 4, 110, 1, 'kein Aufwärmsatz', '2025-03-01 10:08:00'),
    (5, 1, 3, 'Alt', 5, 100, 5, '', '2025-03-01 10:10:00'),
    (6, 2, 3, 'Alt neu', 1, 60, 12, '', '2025-03-02 10:05:00'),
    (7, 2, 3, 'Alt neu', 2, 110, 0, '', '2025-03-02 10:09:00');
)sql";

TEST(ProgressAPI, OnePointPerSessionRecordsAndRepMaxesWithoutWarmups) {
  TestAPI api;
  api.db().Exec(kProgress);
  auto w = api.Do("GET", "/api/v1/stats/exercises/3/progress");
  // Session 1 has a volume of 100 × 5 + 110 × 1 + 100 × 5 = 1110. Its date is 10:05, the first
  // working set, not the warm-up at 10:01. In session 2 the 110 × 0 set is one of the two sets,
  // yet the top weight stays 60.
  ASSERT_EQ(w.status(), 200) << w.body();
  EXPECT_EQ(w.Header().Get("Content-Type"), "application/json");
  // 100 × 5 gives 100 × (1 + 5/30) = 116.666…; 60 × 12 gives 84; 110 × 1 gives 110.
  const std::string want =
      R"({"exercise_id":3,"exercise_name":"Alt neu","total_sets":7,"warmup_sets":2,"sessions":2,)"
      R"("points":[)"
      R"({"session_id":1,"date":"2025-03-01T10:05:00Z","top_weight_kg":110,"top_reps":1,)"
      R"("best_weight_kg":100,"best_reps":5,"best_1rm_kg":116.66666666666667,"volume_kg":1110,"sets":3},)"
      R"({"session_id":2,"date":"2025-03-02T10:05:00Z","top_weight_kg":60,"top_reps":12,)"
      R"("best_weight_kg":60,"best_reps":12,"best_1rm_kg":84,"volume_kg":720,"sets":2}],)"
      R"("rep_maxes":[)"
      R"({"reps":1,"best":{"weight_kg":110,"reps":1,"date":"2025-03-01T10:08:00Z","session_id":1}},)";
  EXPECT_EQ(w.body().substr(0, want.size()), want);
  // At least 2 to 5 repetitions: the first 100 × 5; 6 to 12: 60 × 12; nothing beyond.
  EXPECT_NE(
      w.body().find(R"({"reps":5,"best":{"weight_kg":100,"reps":5,"date":"2025-03-01T10:05:00Z")"),
      std::string::npos);
  EXPECT_NE(
      w.body().find(R"({"reps":12,"best":{"weight_kg":60,"reps":12,"date":"2025-03-02T10:05:00Z")"),
      std::string::npos);
  // This text would also match an entry for 13 repetitions whose best is null, so the list must
  // not reach 13 at all.
  EXPECT_EQ(w.body().find(R"("reps":13)"), std::string::npos);
  const std::string records =
      R"("heaviest":{"weight_kg":110,"reps":1,"date":"2025-03-01T10:08:00Z","session_id":1},)"
      R"("best_1rm":{"weight_kg":100,"reps":5,"date":"2025-03-01T10:05:00Z","session_id":1},)"
      R"("best_1rm_kg":116.66666666666667,)"
      R"("most_reps":{"weight_kg":60,"reps":12,"date":"2025-03-02T10:05:00Z","session_id":2},)"
      R"("best_volume":{"session_id":1,"date":"2025-03-01T10:05:00Z","top_weight_kg":110,)"
      R"("top_reps":1,"best_weight_kg":100,"best_reps":5,"best_1rm_kg":116.66666666666667,)"
      R"("volume_kg":1110,"sets":3}})"
      "\n";
  // Without this check a shorter body would make the unsigned subtraction below wrap, and substr
  // would throw.
  ASSERT_GE(w.body().size(), records.size());
  EXPECT_EQ(w.body().substr(w.body().size() - records.size()), records);
}

TEST(ProgressAPI, ErrorsAndEmptyAsTheHistory) {
  TestAPI api;
  api.db().Exec(kProgress);
  struct Case {
    std::string target;
    int status;
    // Only the start of the body is compared, up to the length of this text.
    std::string body_start;
  } cases[] = {
      {"/api/v1/stats/exercises/abc/progress", 400, R"({"error":"Ungültige ID"})"},
      // Points from a day on; everything else stays over all sessions.
      {"/api/v1/stats/exercises/3/progress?from=2025-03-02", 200,
       R"({"exercise_id":3,"exercise_name":"Alt neu","total_sets":7,"warmup_sets":2,"sessions":2,)"
       R"("points":[{"session_id":2,"date":"2025-03-02T10:05:00Z",)"},
      {"/api/v1/stats/exercises/3/progress?from=2025-3-2", 200,
       R"({"exercise_id":3,"exercise_name":"Alt neu","total_sets":7,"warmup_sets":2,"sessions":2,)"
       R"("points":[{"session_id":1,)"},
      {"/api/v1/stats/exercises/99/progress", 200,
       R"({"exercise_id":99,"exercise_name":"","total_sets":0,"warmup_sets":0,"sessions":0,)"
       R"("points":[],"rep_maxes":[{"reps":1,"best":null},)"},
  };
  // A day without leading zeros (2025-3-2) is no error: the points begin with session 1 again, as
  // without a filter. The unknown exercise 99 gets 200 with empty lists, not 404.
  for (const Case& c : cases) {
    auto w = api.Do("GET", c.target);
    EXPECT_EQ(w.status(), c.status) << c.target;
    EXPECT_EQ(w.body().substr(0, c.body_start.size()), c.body_start) << c.target;
  }
}

}  // namespace
}  // namespace ferlavo::handler
