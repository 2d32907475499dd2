#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "internal/model/exercise.h"
#include "internal/model/training_set.h"
#include "internal/model/validation.h"

namespace ferlavo::model {
namespace {

// Used by the exercise and the set tests alike, since both validators must answer a bad name with
// the same text.
constexpr const char* kNameMessage = "Name muss 1–100 Zeichen lang sein";

// Checks a validation against the error a case wants ("" for none); true when it passed as
// wanted, so that the case goes on to check what the validation changed.
bool Validated(const Status& s, const std::string& want_error) {
  if (!want_error.empty()) {
    EXPECT_FALSE(s) << "wanted: " << want_error;
    if (!s) {
      EXPECT_EQ(s.error().Text(), want_error);
    }
    return false;
  }
  EXPECT_TRUE(s) << s.error().Text();
  return static_cast<bool>(s);
}

// The count is in copies, not bytes: Repeat("ä", 100) is 200 bytes of UTF-8 but 100 characters,
// which shows whether a limit counts characters. An n of zero or less gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(TrimSpaceTest, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string in;
    std::string want;
  };
  // The blanks take one byte (space), two (U+00A0) or three (U+3000), so trimming has to step by
  // whole characters from both ends.
  const Case cases[] = {
      {"  Bank  ", "Bank"},
      {"\t\n\v\f\r Bank \r\n", "Bank"},
      {"\u00A0Kniebeuge\u3000", "Kniebeuge"},
      {"\u0085\u1680\u2000\u2005\u200A\u2028\u2029\u202F\u205FZug\u3000", "Zug"},
      {"Bank  drücken", "Bank  drücken"},  // inner white space stays
      {" \u00A0\u3000 ", ""},              // white space only
      {"", ""},
      {"\u200BZug\u200B", "\u200BZug\u200B"},  // zero-width space is not White_Space
      {"\u00ADZug", "\u00ADZug"},              // neither is the soft hyphen
      // Bytes that are no valid character are kept, even when they look like the tail of
      // a white-space encoding: a lone 0x85 or 0xA0 is not U+0085 or U+00A0.
      {"Zug\x85", "Zug\x85"},
      {"\xA0Zug\xA0", "\xA0Zug\xA0"},
      {"\xC0\xA0Zug", "\xC0\xA0Zug"},  // overlong encoding of a blank
      {" \xE2\x80 ", "\xE2\x80"},      // cut-off sequence between blanks
      {"\xE3\x80\x80\xFF ", "\xFF"},   // U+3000, then a bad byte
  };
  for (const Case& c : cases) {
    // PrintToString escapes unprintable bytes, so rows that differ in invisible characters can be
    // told apart in the output.
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(TrimSpace(c.in), c.want);
  }
}

TEST(CountCodePointsTest, CountsCharactersAndEachBadByteOnce) {
  struct Case {
    std::string in;
    size_t want;
  };
  // The row with "€😀" has 3 + 4 = 7 bytes and must still count as 2.
  const Case cases[] = {
      {"", 0},
      {"Zug", 3},
      {"ä", 1},
      {"€😀", 2},
      {Repeat("ä", 100), 100},
      {"\xFF\xFE", 2},
      {"\xE2\x82", 2},          // cut off: both bytes count
      {"\xED\xA0\x80", 3},      // an encoded surrogate is three bad bytes
      {"\xF4\x90\x80\x80", 4},  // beyond U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(CountCodePoints(c.in), c.want);
  }
}

TEST(ValidateNameTest, TrimsCountsAndRefusesControlCharacters) {
  const std::string control = "Name darf keine Steuerzeichen enthalten";
  struct Case {
    std::string in;
    std::string message;  // "" when accepted
    std::string stored;
  };
  const Case cases[] = {
      {" Bankdrücken ", "", "Bankdrücken"},
      {std::string("\0", 1), control, ""},
      {std::string("Bank\0drücken", 13), control, ""},
      {"Bank\x01", control, ""},
      {"Zeile\neins", control, ""},
      {"Tab\tinnen", control, ""},
      {"\x1b[31mRot", control, ""},
      {"Entf\x7f", control, ""},
      {"C1 \u0085 innen", control, ""},
      {"C1 \u009f", control, ""},
      {"\tTab außen\n", "", "Tab außen"},  // white space at the ends is trimmed first
      {"\u00a0Ä\u00a0", "", "Ä"},          // U+00A0 follows the C1 range and is white space
      {"\u200bZug", "", "\u200bZug"},
      {"", kNameMessage, ""},
      {Repeat("\x01", 101), kNameMessage, ""},  // the length is told first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    std::string name = c.in;
    Status s = ValidateName(name);
    EXPECT_EQ(s ? "" : s.error().Text(), c.message);
    if (s) {
      EXPECT_EQ(name, c.stored);
    }
  }
}

TEST(ValidMuscleGroupTest, ExactKeysOnly) {
  // The keys come from muscleGroups itself, so the loop follows when that list changes.
  for (std::string_view mg : muscleGroups) EXPECT_TRUE(ValidMuscleGroup(mg)) << mg;
  // Near misses: keys are neither trimmed nor folded to lower case before the comparison.
  for (std::string_view mg : {"", "Brust", "brust ", " brust", "BRUST", "rücken", "arme"}) {
    EXPECT_FALSE(ValidMuscleGroup(mg)) << mg;
  }
}

TEST(CreateExerciseRequestTest, Validate) {
  struct Case {
    const char* label;
    std::string name;
    std::string muscle_group;
    std::optional<double> step;
    std::string want_error;      // "" for success
    std::string want_name = "";  // after trimming, on success
    double want_step = 0;
  };
  const Case cases[] = {
      {"trimmed, default step", "  Bankdrücken \t", "brust", std::nullopt, "", "Bankdrücken", 2.5},
      {"unicode blanks", "\u00A0Kniebeuge\u3000", "beine", 5, "", "Kniebeuge", 5},
      {"tiny step kept exactly", "Curl", "bizeps", 0.125, "", "Curl", 0.125},
      {"no upper bound", "Presse", "beine", 1e6, "", "Presse", 1e6},
      {"100 umlauts", Repeat("ä", 100), "sonstiges", std::nullopt, "", Repeat("ä", 100), 2.5},
      {"100 after trim", " " + Repeat("a", 100) + " ", "bauch", 1, "", Repeat("a", 100), 1},
      {"101 umlauts", Repeat("ä", 101), "sonstiges", std::nullopt, kNameMessage},
      {"101 letters", Repeat("a", 101), "bauch", std::nullopt, kNameMessage},
      {"empty name", "", "brust", std::nullopt, kNameMessage},
      {"blank name", " \u00A0\u3000", "brust", std::nullopt, kNameMessage},
      {"name checked first", "", "Brust", 0, kNameMessage},
      {"capitalised group", "Bank", "Brust", std::nullopt, "Ungültige Muskelgruppe"},
      {"missing group", "Bank", "", std::nullopt, "Ungültige Muskelgruppe"},
      {"group not trimmed", "Bank", " brust", std::nullopt, "Ungültige Muskelgruppe"},
      {"group before step", "Bank", "arme", 0, "Ungültige Muskelgruppe"},
      {"zero step", "Bank", "brust", 0, "Gewichtsschritt muss > 0 sein"},
      {"negative step", "Bank", "brust", -2.5, "Gewichtsschritt muss > 0 sein"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CreateExerciseRequest req{c.name, "  frei  ", c.muscle_group, c.step};
    if (!Validated(req.Validate(), c.want_error)) continue;
    EXPECT_EQ(req.Name, c.want_name);
    EXPECT_EQ(req.Description, "  frei  ");  // the description is taken as it comes
    ASSERT_TRUE(req.WeightStepKg.has_value());
    EXPECT_EQ(*req.WeightStepKg, c.want_step);
  }
}

// Create and update are one request type (an update replaces the whole set).
static_assert(std::is_same_v<CreateSetRequest, UpdateSetRequest>);

TEST(SetRequestTest, Validate) {
  struct Case {
    const char* label;
    std::string name;
    std::vector<int64_t> ids;
    std::string want_error;
    std::string want_name = "";
  };
  const Case cases[] = {
      {"trimmed", " \u3000Push\u00A0 ", {3, 1, 2}, "", "Push"},
      {"existence not checked here", "Pull", {-1, 0, 7}, "", "Pull"},
      {"repeated id", "Pull", {4, 7, 5, 7, 4}, "Übung 7 ist mehrfach im Set"},
      {"repeated negative id", "Pull", {-2, -2}, "Übung -2 ist mehrfach im Set"},
      {"list before repetition", "", {1, 1}, kNameMessage},
      {"100 umlauts", Repeat("ä", 100), {1}, "", Repeat("ä", 100)},
      {"101 umlauts", Repeat("ä", 101), {1}, kNameMessage},
      {"blank name", "   ", {1}, kNameMessage},
      {"name before list", "", {}, kNameMessage},
      {"empty list", "Push", {}, "Mindestens eine Übung erforderlich"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CreateSetRequest req{c.name, c.ids};
    if (!Validated(req.Validate(), c.want_error)) continue;
    EXPECT_EQ(req.Name, c.want_name);
    EXPECT_EQ(req.ExerciseIDs, c.ids);
  }
}

}  // namespace
}  // namespace ferlavo::model
