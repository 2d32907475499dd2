/*
 * Runs tables of JSON bodies and values through Decode, Render and DecodeNoteLenient and compares
 * the results exactly. Records describe their members once, in a Fields template, and the tests
 * both fill and print them through it. Most reading tests share one helper that decodes each body
 * over an already filled record, so a row proves which fields change and which stay. Rendering
 * tests compare whole strings byte for byte, and two round-trip tests feed rendered text back into
 * Decode.
 */
#include "platform/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ferlavo::json {
namespace {

// A request-like record with every kind of field the reader fills.
struct Sample {
  int64_t Count = 0;
  double Weight = 0;
  std::string Name;
  std::optional<double> Step;
  std::optional<int64_t> Reps;
  std::optional<std::string> Note;
  std::vector<int64_t> IDs;

  // Self is deduced, so this one list binds to a mutable record as well as to a const one. The
  // order of the calls is the order in which members are rendered.
  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("count", r.Count);
    v("weight", r.Weight);
    v("name", r.Name);
    v("step", r.Step);
    v("reps", r.Reps);
    v("note", r.Note);
    v("ids", r.IDs);
  }
  // Doubles compare with ==, under which -0.0 equals 0.0, so a table row cannot notice a lost
  // sign. The negative zero test checks signbit for that reason.
  friend bool operator==(const Sample&, const Sample&) = default;
  // Lets a failed comparison print the record as JSON. Render yields no value for a record
  // holding, say, a NaN, hence the fallback text.
  friend std::ostream& operator<<(std::ostream& os, const Sample& s) {
    return os << Render(s).value_or("<unrenderable>");
  }
};

// Every field set, so that a row shows what a body changes and what it leaves alone.
Sample Filled() {
  Sample s;
  s.Count = 7;
  s.Weight = 1.5;
  s.Name = "alt";
  s.Step = 2.5;
  s.Reps = 3;
  s.Note = "n";
  s.IDs = {9};
  return s;
}

// A row with ok set and no edit claims that the body leaves the filled record exactly as it was.
struct DecodeCase {
  std::string body;
  bool ok;
  void (*edit)(Sample&) = nullptr;  // expected change to Filled(); none when null
};

// Each row gets a fresh record, so rows cannot influence each other. For a body that must fail
// only the failure is checked, not what the record holds afterwards.
void CheckDecodeCases(const std::vector<DecodeCase>& cases) {
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.body);
    Sample got = Filled();
    Status s = Decode(c.body, got);
    // ASSERT_EQ leaves this helper at the first row with the wrong outcome, so later rows do not
    // run. The error text is read only when the status holds an error.
    ASSERT_EQ(s.has_value(), c.ok) << (s ? "" : s.error().Text());
    if (!c.ok) continue;
    Sample want = Filled();
    if (c.edit) c.edit(want);
    EXPECT_EQ(got, want);
  }
}

TEST(Decode, RejectsBodiesThatAreNotOneWellFormedValue) {
  CheckDecodeCases({
      {"", false},
      {" \n\t\r ", false},
      {"{", false},
      {"{\"count\":1", false},
      {"{\"count\":", false},
      {"{\"count\":}", false},
      {"{\"count\":1,}", false},
      {"{\"name\":\"abc", false},
      {"{'count':1}", false},
      {"{count:1}", false},
      {"nul", false},
      {"{\"count\":01}", false},
      {"{\"count\":+1}", false},
      {"{\"name\":\"a\x01\"}", false},  // raw control character
      {"{\"name\":\"\\x\"}", false},
      {"{\"name\":\"\\uZZZZ\"}", false},
      {"{\"name\":\"\\ud800\\u00\"}", false},
      {"/* c */ {}", false},
  });
}

// Names match without regard to case but otherwise exactly: a trailing space makes a name unknown,
// and an unknown name fails even when its value is null. For repeated members the later one in the
// body wins, whatever its case. A repeated list replaces the earlier one, so [1] then [2,3] gives
// {2, 3}, not {1, 2, 3}.
TEST(Decode, MatchesMemberNames) {
  CheckDecodeCases({
      {"{}", true},
      {"{\"id\":1}", false},
      {"{\"count\":1,\"extra\":null}", false},
      {"{\"count \":1}", false},
      {"{\"COUNT\":5}", true, [](Sample& s) { s.Count = 5; }},
      {"{\"Name\":\"x\",\"IDS\":[1]}", true,
       [](Sample& s) {
         s.Name = "x";
         s.IDs = {1};
       }},
      {"{\"count\":1,\"count\":2}", true, [](Sample& s) { s.Count = 2; }},
      {"{\"Count\":1,\"count\":2}", true, [](Sample& s) { s.Count = 2; }},
      {"{\"count\":2,\"COUNT\":3}", true, [](Sample& s) { s.Count = 3; }},
      {"{\"ids\":[1],\"ids\":[2,3]}", true,
       [](Sample& s) {
         s.IDs = {2, 3};
       }},
  });
}

// Two fields whose names differ only in case: an exact name wins, otherwise the first
// field in order takes the member.
struct CaseRecord {
  std::string Lower;
  std::string Upper;
  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("name", r.Lower);
    v("Name", r.Upper);
  }
};

// Both fields start empty, so each row also shows that the other field was not touched. "NAME"
// equals neither name exactly and folds to both, so it lands in Lower, which Fields lists first.
TEST(Decode, PrefersExactNameOverCaseFold) {
  struct Case {
    std::string body, lower, upper;
  } cases[] = {
      {"{\"Name\":\"x\"}", "", "x"},
      {"{\"name\":\"x\"}", "x", ""},
      {"{\"NAME\":\"x\"}", "x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    CaseRecord r;
    ASSERT_TRUE(Decode(c.body, r));
    EXPECT_EQ(r.Lower, c.lower);
    EXPECT_EQ(r.Upper, c.upper);
  }
}

// Null leaves count at 7 but empties step, because only an optional can express absence. A zero or
// an empty string still counts as present, so "reps":0 gives an optional holding 0. Inside a list
// null keeps its place as a zero value: [1,null,3] becomes {1, 0, 3}.
TEST(Decode, NullKeepsPlainFieldsAndResetsOptionalsAndLists) {
  CheckDecodeCases({
      {"null", true},
      {"  null  ", true},
      {"{\"count\":null,\"weight\":null,\"name\":null}", true},
      {"{\"step\":null,\"reps\":null,\"note\":null}", true,
       [](Sample& s) {
         s.Step.reset();
         s.Reps.reset();
         s.Note.reset();
       }},
      {"{\"ids\":null}", true, [](Sample& s) { s.IDs.clear(); }},
      {"{\"ids\":[1,null,3]}", true,
       [](Sample& s) {
         s.IDs = {1, 0, 3};
       }},
      {"{\"ids\":[]}", true, [](Sample& s) { s.IDs.clear(); }},
      {"{\"step\":0,\"reps\":0,\"note\":\"\"}", true,
       [](Sample& s) {
         s.Step = 0.0;
         s.Reps = 0;
         s.Note = "";
       }},
  });
}

// Nothing is converted between types: "5" is no number and 5 is no string. At the top level only
// an object or null fits a record, and a single wrong element fails the whole list.
TEST(Decode, RejectsWrongTypes) {
  CheckDecodeCases({
      {"[]", false},
      {"5", false},
      {"\"x\"", false},
      {"true", false},
      {"{\"count\":\"5\"}", false},
      {"{\"count\":true}", false},
      {"{\"count\":[1]}", false},
      {"{\"count\":{}}", false},
      {"{\"weight\":\"1.5\"}", false},
      {"{\"name\":5}", false},
      {"{\"name\":[\"x\"]}", false},
      {"{\"name\":true}", false},
      {"{\"step\":\"2.5\"}", false},
      {"{\"note\":1}", false},
      {"{\"ids\":5}", false},
      {"{\"ids\":{}}", false},
      {"{\"ids\":[1,\"2\"]}", false},
      {"{\"ids\":[[1]]}", false},
  });
}

// Integer fields take integer notation only, so 5.0 and 1e2 fail although their values are whole.
// The limits are tested on both sides: 9223372036854775807 is the largest int64_t and one more
// must fail instead of wrapping. For doubles, overflow is an error, while a tiny value rounds to
// zero.
TEST(Decode, ReadsNumbersExactly) {
  CheckDecodeCases({
      {"{\"count\":5.0}", false},
      {"{\"count\":1e2}", false},
      {"{\"count\":1E2}", false},
      {"{\"reps\":1.5}", false},
      {"{\"ids\":[1.5]}", false},
      {"{\"count\":9223372036854775808}", false},
      {"{\"count\":-9223372036854775809}", false},
      {"{\"count\":18446744073709551616}", false},
      {"{\"count\":9223372036854775807}", true,
       [](Sample& s) { s.Count = std::numeric_limits<int64_t>::max(); }},
      {"{\"count\":-9223372036854775808}", true,
       [](Sample& s) { s.Count = std::numeric_limits<int64_t>::min(); }},
      {"{\"count\":-0}", true, [](Sample& s) { s.Count = 0; }},
      {"{\"weight\":1e999}", false},
      {"{\"weight\":-1e999}", false},
      {"{\"weight\":1.7976931348623159e308}", false},
      {"{\"step\":1e999}", false},
      {"{\"weight\":5}", true, [](Sample& s) { s.Weight = 5; }},
      {"{\"weight\":-2.5e1}", true, [](Sample& s) { s.Weight = -25; }},
      {"{\"weight\":0.30000000000000004}", true, [](Sample& s) { s.Weight = 0.1 + 0.2; }},
      // Halfway between two doubles: rounds to even, not up.
      {"{\"weight\":9007199254740993}", true, [](Sample& s) { s.Weight = 9007199254740992.0; }},
      {"{\"weight\":1.7976931348623157e308}", true,
       [](Sample& s) { s.Weight = std::numeric_limits<double>::max(); }},
      {"{\"weight\":5e-324}", true,
       [](Sample& s) { s.Weight = std::numeric_limits<double>::denorm_min(); }},
      // Below the smallest double the value rounds to zero instead of failing.
      {"{\"weight\":1e-400}", true, [](Sample& s) { s.Weight = 0; }},
      {"{\"weight\":0.000000000000000000000000000001e-300}", true, [](Sample& s) { s.Weight = 0; }},
  });
}

// The value -1e-400 is too small for a double and rounds to zero, yet must keep its minus sign.
// EXPECT_EQ with 0.0 passes for either zero, so signbit makes the real check.
TEST(Decode, NegativeZeroAndUnderflowKeepTheirSign) {
  Sample s;
  ASSERT_TRUE(Decode("{\"weight\":-1e-400,\"step\":-0.0}", s));
  EXPECT_EQ(s.Weight, 0.0);
  EXPECT_TRUE(std::signbit(s.Weight));
  ASSERT_TRUE(s.Step.has_value());
  EXPECT_TRUE(std::signbit(*s.Step));
}

// Reading stops once the first value is complete, so {"count":1}{"count":2} gives 1 and not 2.
// What follows need not even be JSON; a cut-off second object causes no error.
TEST(Decode, IgnoresTextAfterTheFirstValue) {
  CheckDecodeCases({
      {"{\"count\":1} trailing garbage", true, [](Sample& s) { s.Count = 1; }},
      {"{} {}", true},
      {"{\"count\":1}}", true, [](Sample& s) { s.Count = 1; }},
      {"{\"count\":1}{\"count\":2}", true, [](Sample& s) { s.Count = 1; }},
      {"{\"count\":1}\n{\"id\":", true, [](Sample& s) { s.Count = 1; }},
      {"null garbage", true},
  });
}

TEST(Decode, ReadsStringEscapes) {
  CheckDecodeCases({
      {R"({"name":"a\"b\\c\/d\n\t\u00fc"})", true,
       [](Sample& s) { s.Name = "a\"b\\c/d\n\t\xC3\xBC"; }},
      {R"({"name":"\ud83d\ude00"})", true, [](Sample& s) { s.Name = "\xF0\x9F\x98\x80"; }},
      {R"({"name":"\u0000"})", true, [](Sample& s) { s.Name = std::string(1, '\0'); }},
      // Escaped surrogates that do not form a pair read as U+FFFD, each on its own.
      {R"({"name":"a\ud800b"})", true,
       [](Sample& s) {
         // The literal is split because a hex escape takes every hex digit that follows; "\xBDb"
         // would be read as one oversized escape.
         s.Name =
             "a\xEF\xBF\xBD"
             "b";
       }},
      {R"({"name":"\udc00\ud800"})", true, [](Sample& s) { s.Name = "\xEF\xBF\xBD\xEF\xBF\xBD"; }},
      {R"({"name":"\ud800\u0041"})", true,
       [](Sample& s) {
         // Split for the same reason: A is a hex digit too.
         s.Name =
             "\xEF\xBF\xBD"
             "A";
       }},
      {R"({"name":"\uD800\uD83D\uDE00"})", true,
       [](Sample& s) { s.Name = "\xEF\xBF\xBD\xF0\x9F\x98\x80"; }},
      {R"({"name":"\\ud800"})", true, [](Sample& s) { s.Name = "\\ud800"; }},
  });
}

// The count of replacements matters: a broken sequence yields one per byte, not one for the whole.
// For E2 82 followed by x that is two, then the x. In E2 28 A1 the middle byte is a plain "(" and
// survives between two replacements. Valid sequences, including U+FFFD itself, pass through
// unchanged.
TEST(Decode, ReplacesEachInvalidUTF8ByteWithReplacementCharacter) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string raw, want;
  } cases[] = {
      {"\xC3\xBC"
       "ber",
       "\xC3\xBC"
       "ber"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {R, R},
      {"\xFF", R},
      {"a\xC3", "a" + R},  // cut-off sequence before the closing quote
      {"\xE2\x82"
       "x",
       R + R + "x"},                        // cut-off three-byte sequence
      {"\xC0\xAF", R + R},                  // overlong "/"
      {"\xE0\x80\xAF", R + R + R},          // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},          // UTF-16 surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // beyond U+10FFFF
      {"\xE2\x28\xA1", R + "(" + R},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.raw));
    Sample s;
    ASSERT_TRUE(Decode("{\"name\":\"" + c.raw + "\"}", s));
    EXPECT_EQ(s.Name, c.want);
  }
}

// The point is that Decode returns an error at all; recursing once per bracket without a limit
// could overflow the stack and kill the process. The third body closes all its brackets, so it
// cannot be turned down merely for being cut off.
TEST(Decode, DeepNestingFailsWithoutExhaustingTheStack) {
  const std::string deep(100'000, '[');
  Sample s;
  EXPECT_FALSE(Decode(deep, s));
  EXPECT_FALSE(Decode("{\"ids\":" + deep, s));
  EXPECT_FALSE(Decode("{\"ids\":" + deep + std::string(100'000, ']') + "}", s));
}

// Times, booleans and nested records, which answers carry and tests may read back.
struct Inner {
  int64_t ID = 0;
  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("id", r.ID);
  }
  // Needed to compare whole vectors of Inner below.
  friend bool operator==(const Inner&, const Inner&) = default;
};

struct Outer {
  bool Flag = false;
  Time At;
  Inner One;
  std::vector<Inner> Many;
  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("flag", r.Flag);
    v("at", r.At);
    v("one", r.One);
    v("many", r.Many);
  }
};

// Covers the type rules inside nested records as well: names fold case there too, so "ID" fills
// the second element of many.
TEST(Decode, ReadsBooleansTimesAndNestedRecords) {
  Outer o;
  ASSERT_TRUE(Decode(R"({"flag":true,"at":"2025-04-07T18:30:05Z","one":{"id":4},
                        "many":[{"id":1},{"ID":2}]})",
                     o));
  EXPECT_TRUE(o.Flag);
  EXPECT_EQ(o.At, Time::FromUnix(1744050605));
  EXPECT_EQ(o.One.ID, 4);
  EXPECT_EQ(o.Many, (std::vector<Inner>{{1}, {2}}));

  // Decoded over the same record, so "one":null must leave the ID 4 from before. 20:30:05 at
  // +02:00 is the same instant as 18:30:05Z; the offset is kept as 7200 seconds beside it, and .25
  // becomes 250,000,000 nanoseconds.
  ASSERT_TRUE(Decode(R"({"at":"2025-04-07T20:30:05.25+02:00","one":null})", o));
  EXPECT_EQ(o.At.unix_seconds, 1744050605);
  EXPECT_EQ(o.At.nanos, 250'000'000);
  EXPECT_EQ(o.At.offset_seconds, 7200);
  EXPECT_FALSE(o.At.utc);
  EXPECT_EQ(o.One.ID, 4);

  // Strictness holds at depth: an unknown member or a wrong type in a nested record fails the
  // whole body. The times break one rule each, among them a missing zone, February 29 in a year
  // that is no leap year, hour 24, a point without digits and an offset without its colon.
  const char* bad[] = {
      R"({"flag":1})",
      R"({"flag":"true"})",
      R"({"one":{"id":1,"x":2}})",
      R"({"one":[]})",
      R"({"many":[{"id":"1"}]})",
      R"({"many":[5]})",
      R"({"at":"2025-04-07 18:30:05Z"})",
      R"({"at":"2025-04-07T18:30:05"})",
      R"({"at":"2025-02-29T00:00:00Z"})",
      R"({"at":"2025-04-07T24:00:00Z"})",
      R"({"at":"2025-04-07T18:30:05.Z"})",
      R"({"at":"2025-04-07T18:30:05+0200"})",
      R"({"at":1744050605})",
  };
  for (const char* body : bad) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(Decode(body, o));
  }
}

// ---- Rendering ----

TEST(Render, Doubles) {
  // The rows sit on both sides of the layout limits: 1e-6 is still written as 0.000001 but 1e-7 as
  // an exponent, and 1e20 is written out while 1e21 is not. Exponents carry a sign and no leading
  // zero.
  struct Case {
    double d;
    std::string want;
  } cases[] = {
      {2.5, "2.5"},
      {100, "100"},
      {0, "0"},
      {-0.0, "-0"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123.456, "123.456"},
      {0.000123, "0.000123"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-1.5e-7, "-1.5e-7"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.25e22, "1.25e+22"},
      {1e100, "1e+100"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Render(c.d), c.want);
  }
  // JSON has no notation for these values, so rendering gives no text at all instead of a null in
  // their place.
  for (double d : {std::nan(""), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(d);
    EXPECT_EQ(Render(d), std::nullopt);
  }
}

// Exact equality is intended, since the shortest digits must still identify the same double. The
// values reach both layouts: 1e-7 / 3 is written with an exponent, while 9.99e20 stays just below
// the limit for plain digits.
TEST(Render, DoublesReadBackUnchanged) {
  for (double d : {0.1, 1.0 / 3, 2.0 / 3e10, 1e-7 / 3, 12345.678e15, 4.35, 7e-6, 9.99e20}) {
    SCOPED_TRACE(d);
    std::optional<std::string> text = Render(d);
    ASSERT_TRUE(text);
    Sample s;
    ASSERT_TRUE(Decode("{\"weight\":" + *text + "}", s));
    EXPECT_EQ(s.Weight, d);
  }
}

// The smallest int64_t has no positive counterpart in its type, so a writer that negated first and
// then printed digits would overflow here.
TEST(Render, Integers) {
  EXPECT_EQ(Render(int64_t{0}), "0");
  EXPECT_EQ(Render(int64_t{-42}), "-42");
  EXPECT_EQ(Render(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(Render(true), "true");
}

TEST(Render, StringEscapes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"<b>&amp;", R"("\u003cb\u003e\u0026amp;")"},
      {"Übung für Rücken ß", "\"Übung für Rücken ß\""},
      {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},  // a real U+FFFD stays as it is
      {"a\xFF"
       "b",
       R"("a\ufffdb")"},
      {"a\xE2\x82", R"("a\ufffd\ufffd")"},
      {"\xC0\xAF", R"("\ufffd\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"\xC3"
       "A",
       R"("\ufffdA")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(Render(c.in), c.want);
  }
}

// A fraction loses its trailing zeros, so 500,000,000 nanoseconds print as .5. A year of five
// digits does not fit the format, and one such time in a list leaves the whole list without text.
TEST(Render, Times) {
  EXPECT_EQ(Render(Time::FromUnix(1744050605)), R"("2025-04-07T18:30:05Z")");
  EXPECT_EQ(Render(Time::FromUnix(1744050605, 500'000'000)), R"("2025-04-07T18:30:05.5Z")");
  Time far = Time::FromUnix(253402300800);  // 10000-01-01
  EXPECT_EQ(Render(far), std::nullopt);
  EXPECT_EQ(Render(std::vector<Time>{Time::FromUnix(0), far}), std::nullopt);
}

struct Log {
  int64_t ID = 0;
  double WeightKg = 0;
  std::string Note;
  Time LoggedAt;
  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("id", r.ID);
    v("weight_kg", r.WeightKg);
    v("note", r.Note);
    v("logged_at", r.LoggedAt);
  }
};

// Mixes members that vanish when empty with members that do not: an unset EndedAt is left out, but
// an unset Best appears as null and an empty IDs as [].
struct Session {
  int64_t ID = 0;
  std::optional<Time> EndedAt;
  std::string Note;
  std::vector<Log> Logs;
  std::optional<int64_t> Best;
  std::vector<int64_t> IDs;
  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("id", r.ID);
    v("ended_at", r.EndedAt, kOmitEmpty);
    v("note", r.Note);
    v("logs", r.Logs, kOmitEmpty);
    v("best", r.Best);
    v("ids", r.IDs);
  }
};

TEST(Render, Records) {
  Session open;
  open.ID = 1;
  EXPECT_EQ(Render(open), R"({"id":1,"note":"","best":null,"ids":[]})");

  Session ended;
  ended.ID = 2;
  ended.EndedAt = Time::FromUnix(1744050605);
  ended.Note = "gut & schwer";
  // Each Log is filled by position, so reordering its fields would change or break these rows.
  // 1744050000 lies 605 seconds before the end time, hence 18:20:00.
  ended.Logs = {{10, 62.5, "", Time::FromUnix(1744050000)}, {11, 100, "<3", Time::FromUnix(0)}};
  ended.Best = 5;
  ended.IDs = {3, 4};
  EXPECT_EQ(Render(ended),
            R"({"id":2,"ended_at":"2025-04-07T18:30:05Z","note":"gut \u0026 schwer","logs":[)"
            R"({"id":10,"weight_kg":62.5,"note":"","logged_at":"2025-04-07T18:20:00Z"},)"
            R"({"id":11,"weight_kg":100,"note":"\u003c3","logged_at":"1970-01-01T00:00:00Z"}],)"
            R"("best":5,"ids":[3,4]})");

  EXPECT_EQ(Render(std::vector<Session>{}), "[]");
  EXPECT_EQ(Render(std::vector<Session>{open, open}),
            R"([{"id":1,"note":"","best":null,"ids":[]},{"id":1,"note":"","best":null,"ids":[]}])");

  // One NaN in the second log is enough to fail the whole session; no partial text comes back.
  Session broken = ended;
  broken.Logs[1].WeightKg = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Render(broken), std::nullopt);
}

// The order is by byte value, as std::map keeps its keys, so "B" (0x42) comes before "a" (0x61).
TEST(Render, MapsSortTheirNames) {
  EXPECT_EQ(Render(std::map<std::string, std::string>{{"error", "Ungültige ID"}}),
            R"({"error":"Ungültige ID"})");
  EXPECT_EQ(Render(std::map<std::string, int64_t>{{"b", 2}, {"a", 1}, {"B", 3}}),
            R"({"B":3,"a":1,"b":2})");
}

// Picks values whose rendered form differs from their plain one: HTML characters, a line
// separator, an exponent and an unset optional written as null. Reading starts from an empty
// record, so Count and the other set fields must come from the text.
TEST(Render, WhatRendersReadsBack) {
  Sample s = Filled();
  s.Name = "Kniebeuge <tief> & \"sauber\"\n\xE2\x80\xA8";
  s.Weight = 1e-7;
  s.Note.reset();
  std::optional<std::string> text = Render(s);
  ASSERT_TRUE(text);
  Sample back;
  ASSERT_TRUE(Decode(*text, back));
  EXPECT_EQ(back, s);
}

// ---- The note of the end-session body ----

TEST(DecodeNoteLenient, TakesNoteOnlyFromAWellFormedObject) {
  // Nesting of 200 levels in a member that is skipped must not cost the note; the 100,000 unclosed
  // brackets in the last row give an empty one.
  const std::string nested = std::string(200, '[') + std::string(200, ']');
  // Failure has no separate signal here: it looks like an empty note. Unlike with Decode, unknown
  // members are skipped, and a note of another type is ignored, so "a" followed by 5 stays "a". A
  // note already seen is still dropped when the object turns out broken, as in {"note":"a" without
  // its brace, but text after a complete object does no harm.
  struct Case {
    std::string body, want;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"{}", ""},
      {"null", ""},
      {R"("note")", ""},
      {R"(["note"])", ""},
      {R"({"note":"fertig"})", "fertig"},
      {R"({"note":"fertig","rating":[1,{"x":null}]})", "fertig"},
      {R"({"NOTE":"laut"})", "laut"},
      {R"({"note":"a","note":"b"})", "b"},
      {R"({"note":"a","Note":"b"})", "b"},
      {R"({"note":"a","note":5})", "a"},
      {R"({"note":"a","note":null})", "a"},
      {R"({"note":5})", ""},
      {R"({"note":null})", ""},
      {R"({"note":{"note":"x"}})", ""},
      {R"({"notes":"x"})", ""},
      {R"({"note":"a")", ""},
      {R"({"note":"a",})", ""},
      {R"({"note":"a"} trailing)", "a"},
      {"{\"note\":\"a\xFF\"}", "a\xEF\xBF\xBD"},
      {R"({"note":"\u00fcber \ud800"})",
       "\xC3\xBC"
       "ber \xEF\xBF\xBD"},
      {"{\"x\":" + nested + ",\"note\":\"tief\"}", "tief"},
      {"{\"x\":" + std::string(100'000, '[') + ",\"note\":\"tief\"}", ""},
  };
  for (const Case& c : cases) {
    // Cuts the trace short, since one body is over 100,000 characters long.
    SCOPED_TRACE(c.body.substr(0, 80));
    EXPECT_EQ(DecodeNoteLenient(c.body), c.want);
  }
}

}  // namespace
}  // namespace ferlavo::json
