// The import's own reader against the strict reader every other route uses: for each body,
// the same verdict, and when both read it, the same content.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/model/exchange.h"
#include "internal/model/import.h"
#include "platform/json/json.h"

namespace ferlavo::model {
namespace {

// A small document that has every member once.
const std::string kGood = R"({"format":"ferlavo","version":1,"exported_at":"2024-03-08T10:00:00Z",
 "exercises":[{"name":"Bankdrücken","muscle_group":"brust","description":"Lang","weight_step_kg":2.5,"deleted":false},
              {"name":"Alt","muscle_group":"sonstiges","description":"","weight_step_kg":null,"deleted":true}],
 "sets":[{"name":"Push","description":"x","exercises":["Bankdrücken","Alt"],"deleted":false}],
 "sessions":[{"set_name":"Push","started_at":"2024-03-06T18:00:00Z","ended_at":"2024-03-06T19:00:00Z","note":"gut",
   "logs":[{"exercise_name":"Bankdrücken","set_number":1,"weight_kg":80.5,"reps":8,"note":"leicht","logged_at":"2024-03-06T18:05:00+01:00"},
           {"exercise_name":"Alt","set_number":2,"weight_kg":0,"reps":12,"note":"","logged_at":"kein Datum"}]}]})";

// kGood with its first `from` replaced by `to`.
std::string Edit(const std::string& from, const std::string& to) {
  std::string s = kGood;
  size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// The compact document written out in the exchange form, for comparison.
ExchangeDocument Written(const ImportDocument& d) {
  ExchangeDocument out{d.Format, d.Version, d.ExportedAt, {}, {}, {}, std::nullopt};
  for (const ImportExercise& e : d.Exercises) {
    out.Exercises.push_back({e.Name, e.MuscleGroup, e.Description, e.WeightStepKg, e.Deleted});
  }
  for (const ImportSet& s : d.Sets) out.Sets.push_back({s.Name, "", s.Exercises, s.Deleted});
  for (const ImportSession& s : d.Sessions) {
    ExchangeSession w{s.SetName, s.StartedAt, s.EndedAt, s.Note, {}};
    for (const ImportLog& l : s.Logs) {
      // The time as the reader kept it: its seconds, or nothing.
      std::string time = l.LoggedAt ? StoredTime(*l.LoggedAt) : "-";
      w.Logs.push_back({d.LogNames.at(l.Name), l.SetNumber, l.WeightKg, l.Reps, l.Note, time});
    }
    out.Sessions.push_back(std::move(w));
  }
  return out;
}

// The strict reader's result in the same terms: set descriptions dropped, log times as the
// seconds they stand for.
ExchangeDocument Normalised(ExchangeDocument d) {
  d.Settings.reset();  // read past by both
  for (ExchangeSet& s : d.Sets) s.Description.clear();
  for (ExchangeSession& s : d.Sessions) {
    for (ExchangeLog& l : s.Logs) {
      std::optional<std::string> t = StoredTimeFromRFC3339(l.LoggedAt);
      l.LoggedAt = t ? *t : "-";
    }
  }
  return d;
}

TEST(ImportReaderTest, ReadsAsStrictlyAsTheRecordDecoder) {
  const std::string bodies[] = {
      kGood,
      // not one well-formed value
      "",
      "   ",
      kGood.substr(0, kGood.size() / 2),
      "{\"format\":\"ferlavo\",}",
      // the document's shape
      "null",
      "[]",
      "\"ferlavo\"",
      "{}",
      kGood + " and more text",
      // unknown members at every level
      Edit("\"format\"", "\"formats\""),
      Edit("\"muscle_group\"", "\"group\""),
      Edit("\"deleted\":true}],", "\"deleted\":true,\"extra\":1}],"),
      Edit("\"set_name\"", "\"set\""),
      Edit("\"set_number\":1", "\"set_no\":1"),
      // the browser's settings: any value is read past, and only at the top
      Edit("\"version\":1",
           "\"version\":1,\"settings\":{\"unit\":\"lb\",\"plans\":[{\"min\":8,\"x\":[[],{}]}]}"),
      Edit("\"version\":1", "\"version\":1,\"settings\":[1,\"a\",true,null,{\"b\":{}}]"),
      Edit("\"version\":1", "\"version\":1,\"settings\":\"lb\",\"settings\":null"),
      Edit("\"version\":1", "\"version\":1,\"settings\":{},\"format\":\"x\""),
      Edit("\"version\":1", "\"version\":1,\"Settings\":{\"sessions\":[]}"),
      Edit("\"version\":1", "\"version\":1,\"settings\":{\"a\":1]"),
      Edit("\"version\":1",
           "\"version\":1,\"settings\":" + std::string(5000, '[') + std::string(5000, ']')),
      Edit("\"set_number\":1", "\"settings\":{},\"set_number\":1"),
      // names without regard to case; an exact one first
      Edit("\"format\"", "\"FORMAT\""),
      Edit("\"reps\":8", "\"REPS\":9,\"reps\":8"),
      Edit("\"reps\":8", "\"reps\":8,\"Reps\":9"),
      Edit("\"exercise_name\":\"Bankdrücken\"", "\"Exercise_Name\":\"Alt\""),
      // the later of two equal members counts, lists included
      Edit("\"reps\":8", "\"reps\":8,\"reps\":10"),
      Edit("\"logged_at\":\"2024-03-06T18:05:00+01:00\"",
           "\"logged_at\":\"2024-03-06T18:05:00+01:00\",\"logged_at\":\"nie\""),
      Edit("\"exercises\":[\"Bankdrücken\",\"Alt\"]",
           "\"exercises\":[\"Bankdrücken\",\"Alt\"],\"exercises\":[\"Alt\"]"),
      Edit("\"logs\":[", "\"logs\":[{\"reps\":1}],\"logs\":["),
      // null: plain members keep their value, optionals and lists are emptied
      Edit("\"note\":\"gut\"", "\"note\":\"gut\",\"note\":null"),
      Edit("\"ended_at\":\"2024-03-06T19:00:00Z\"", "\"ended_at\":null"),
      Edit("\"weight_step_kg\":2.5", "\"weight_step_kg\":null"),
      Edit("\"exercises\":[\"Bankdrücken\",\"Alt\"]", "\"exercises\":null"),
      Edit("\"exercises\":[\"Bankdrücken\",\"Alt\"]", "\"exercises\":[null,\"Alt\"]"),
      Edit("\"logs\":[", "\"logs\":[null,"),
      Edit("\"exercise_name\":\"Bankdrücken\",", ""),
      Edit("\"sessions\":[", "\"sessions\":null,\"sessions\":["),
      // wrong types
      Edit("\"version\":1", "\"version\":\"1\""),
      Edit("\"version\":1", "\"version\":1.0"),
      Edit("\"version\":1", "\"version\":1e0"),
      Edit("\"version\":1", "\"version\":99999999999999999999"),
      Edit("\"reps\":8", "\"reps\":\"8\""),
      Edit("\"reps\":8", "\"reps\":8.5"),
      Edit("\"set_number\":1", "\"set_number\":-1"),
      Edit("\"weight_kg\":80.5", "\"weight_kg\":\"80\""),
      Edit("\"weight_kg\":80.5", "\"weight_kg\":1e400"),
      Edit("\"weight_kg\":80.5", "\"weight_kg\":1e-400"),
      Edit("\"weight_step_kg\":2.5", "\"weight_step_kg\":true"),
      Edit("\"deleted\":false", "\"deleted\":0"),
      Edit("\"name\":\"Bankdrücken\"", "\"name\":[\"Bankdrücken\"]"),
      Edit("\"name\":\"Push\"", "\"name\":{}"),
      Edit("\"description\":\"x\"", "\"description\":1"),
      Edit("\"exercises\":[\"Bankdrücken\",\"Alt\"]", "\"exercises\":\"Bankdrücken\""),
      Edit("\"exercises\":[\"Bankdrücken\",\"Alt\"]", "\"exercises\":[\"Bankdrücken\",1]"),
      Edit("\"exercises\":[\"Bankdrücken\",\"Alt\"]", "\"exercises\":[[\"Alt\"]]"),
      Edit("\"exercises\":[\"Bankdrücken\",\"Alt\"]", "\"exercises\":[{}]"),
      Edit("\"logs\":[", "\"logs\":[1,"),
      Edit("\"logs\":[", "\"logs\":[[],"),
      Edit("\"logs\":[", "\"logs\":{\"a\":["),
      Edit("\"logged_at\":\"2024-03-06T18:05:00+01:00\"", "\"logged_at\":17"),
      Edit("\"started_at\":\"2024-03-06T18:00:00Z\"", "\"started_at\":false"),
      Edit("\"sessions\":[", "\"sessions\":{},\"x\":["),
      // strings: escapes, bad bytes and lone surrogates as U+FFFD
      Edit("\"note\":\"leicht\"", "\"note\":\"a\\\"b\\\\c\\n\\u00e4\\ud83d\\ude00\""),
      Edit("\"note\":\"leicht\"", "\"note\":\"bad \xff byte\""),
      Edit("\"note\":\"leicht\"", "\"note\":\"lone \\ud800 half\""),
      Edit("\"name\":\"Bankdrücken\"", "\"name\":\"\\u0000\""),
      // deep nesting is refused, not a crash
      Edit("\"note\":\"gut\"", "\"note\":" + std::string(5000, '[') + std::string(5000, ']')),
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.size() > 160 ? body.substr(0, 80) + " … " + body.substr(body.size() - 80)
                                   : body);
    ExchangeDocument strict;
    Status want = json::Decode(body, strict);
    auto got = ImportDocument::Read(body);
    ASSERT_EQ(bool(got), bool(want)) << (want ? got.error().Text() : want.error().Text());
    if (!got) continue;
    EXPECT_EQ(*json::Render(Written(*got)), *json::Render(Normalised(strict)));
  }
}

TEST(ImportReaderTest, LogsNameEachExerciseOnce) {
  std::string logs;
  for (int i = 1; i <= 50; ++i) {
    if (i > 1) logs += ",";
    logs += R"({"exercise_name":")" + std::string(i % 2 ? "Bankdrücken" : "Alt") +
            R"(","set_number":)" + std::to_string(i) + "}";
  }
  auto doc = ImportDocument::Read(R"({"sessions":[{"logs":[)" + logs + "]}]}");
  ASSERT_TRUE(doc) << doc.error().Text();
  EXPECT_EQ(doc->LogNames, (std::vector<std::string>{"Bankdrücken", "Alt"}));
  ASSERT_EQ(doc->Sessions.at(0).Logs.size(), 50u);
  EXPECT_EQ(doc->Sessions[0].Logs[49].Name, 1u);
  EXPECT_FALSE(doc->Sessions[0].Logs[49].LoggedAt);
}

// What validation hands the store: positions instead of names, the first of equal names
// standing for the rest, stored times, and the document used up.
TEST(ValidImportTest, CarriesPositionsAndStoredTimes) {
  auto doc = ImportDocument::Read(R"({"format":"ferlavo","version":1,
    "exercises":[{"name":" Bank ","muscle_group":"brust"},{"name":"Zug","muscle_group":"ruecken","weight_step_kg":1},
                 {"name":"bank","muscle_group":"brust"}],
    "sets":[{"name":"A","exercises":["zug","BANK"]},{"name":" a ","exercises":["Zug"]}],
    "sessions":[{"set_name":"a","started_at":"2024-03-07T18:00:00.5+01:00",
      "logs":[{"exercise_name":"BANK","set_number":1,"weight_kg":50,"reps":5,"note":"n","logged_at":"2024-03-07T17:01:02Z"},
              {"exercise_name":"zug","set_number":1,"weight_kg":10,"reps":9,"logged_at":"2024-03-07T17:03:00Z"}]}]})");
  ASSERT_TRUE(doc) << doc.error().Text();
  auto valid = std::move(*doc).Validate();
  ASSERT_TRUE(valid) << valid.error().Text();
  ASSERT_EQ(valid->Exercises.size(), 3u);
  EXPECT_EQ(valid->Exercises[0].Name, "Bank");
  EXPECT_EQ(valid->Exercises[0].WeightStepKg, 2.5);
  EXPECT_EQ(valid->Exercises[1].WeightStepKg, 1);
  EXPECT_EQ(valid->Exercises[2].First, 0u);  // "bank" is "Bank"
  ASSERT_EQ(valid->Sets.size(), 2u);
  EXPECT_EQ(valid->Sets[0].Exercises, (std::vector<size_t>{1, 0}));
  EXPECT_EQ(valid->Sets[1].Name, "a");
  EXPECT_EQ(valid->Sets[1].First, 0u);
  ASSERT_EQ(valid->Sessions.size(), 1u);
  const ValidImport::Session& s = valid->Sessions[0];
  EXPECT_EQ(s.Set, 0u);
  EXPECT_EQ(StoredTime(s.StartedAt), "2024-03-07 17:00:00");
  EXPECT_FALSE(s.EndedAt);
  ASSERT_EQ(s.Logs.size(), 2u);
  EXPECT_EQ(s.Logs[0].Exercise, 0u);
  EXPECT_EQ(s.Logs[0].Note, "n");
  EXPECT_EQ(StoredTime(s.Logs[0].LoggedAt), "2024-03-07 17:01:02");
  EXPECT_EQ(s.Logs[1].Exercise, 1u);
  EXPECT_TRUE(doc->Sessions[0].Logs.empty());  // moved, not copied
}

}  // namespace
}  // namespace ferlavo::model
