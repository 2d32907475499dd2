/*
 * Tests the validation of log requests by the exact message each one yields. The tables touch the
 * bounds from both sides, and rows that break several rules pin the order set number, weight,
 * reps. The expected texts are written out here again, so a change of wording in the model fails
 * these tests until both agree.
 */
#include "internal/model/session_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace ferlavo::model {
namespace {

constexpr const char* kSetNumber = "Satznummer muss ≥ 1 sein";
constexpr const char* kWeight = "Gewicht muss zwischen 0 und 999 kg liegen";
constexpr const char* kReps = "Wiederholungen müssen zwischen 0 und 999 liegen";

// Turns success into "", so one expected text per row covers both outcomes, and error() is read on
// failure alone.
std::string Message(const Status& s) { return s ? "" : s.error().Text(); }

TEST(CreateLogRequestValidate, RulesInOrderWithInclusiveBounds) {
  // Ordering comparisons with NaN are false, so a check written as "below 0 or above 999" would
  // let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    int64_t set_number;
    double weight;
    int64_t reps;
    const char* want;  // "" for valid
  };
  const Case cases[] = {
      {"lowest bounds", 1, 0, 0, ""},
      {"highest bounds", 1, 999, 999, ""},
      {"no upper bound on set number", 1000, 80, 8, ""},
      {"set number 0", 0, 80, 8, kSetNumber},
      {"set number negative", -3, 80, 8, kSetNumber},
      {"weight above", 1, 999.5, 8, kWeight},
      {"weight below", 1, -0.5, 8, kWeight},
      {"weight NaN", 1, nan, 8, kWeight},
      {"reps below", 1, 80, -1, kReps},
      {"reps above", 1, 80, 1000, kReps},
      {"all wrong: set number first", 0, 1000, 1000, kSetNumber},
      {"weight before reps", 1, -1, -1, kWeight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateLogRequest req;
    req.ExerciseID = 0;  // not validated here
    req.SetNumber = c.set_number;
    req.WeightKg = c.weight;
    req.Reps = c.reps;
    EXPECT_EQ(Message(req.Validate()), c.want);
  }
}

TEST(CreateLogRequestValidate, NullBodyFailsOnSetNumber) {
  CreateLogRequest req;
  // Decoding null succeeds and leaves the defaults in place, so SetNumber is still 0 when Validate
  // runs.
  ASSERT_TRUE(json::Decode("null", req));
  EXPECT_EQ(Message(req.Validate()), kSetNumber);
}

TEST(UpdateLogRequestValidate, OnlyGivenFieldsAreChecked) {
  struct Case {
    const char* name;
    std::optional<double> weight;
    std::optional<int64_t> reps;
    const char* want;
  };
  // The first two rows both pass, but in different ways: absent fields are skipped, while given
  // zeros go through the range test.
  const Case cases[] = {
      {"nothing given", std::nullopt, std::nullopt, ""},
      {"zeros given", 0.0, int64_t{0}, ""},
      {"upper bounds", 999.0, int64_t{999}, ""},
      {"weight above", 999.5, std::nullopt, kWeight},
      {"weight below", -0.5, std::nullopt, kWeight},
      {"reps above", std::nullopt, int64_t{1000}, kReps},
      {"reps below", std::nullopt, int64_t{-1}, kReps},
      {"weight before reps", -1.0, int64_t{-1}, kWeight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateLogRequest req;
    req.WeightKg = c.weight;
    req.Reps = c.reps;
    req.Note = std::string(5000, 'x');  // the note has no limit
    EXPECT_EQ(Message(req.Validate()), c.want);
  }
}

}  // namespace
}  // namespace ferlavo::model
