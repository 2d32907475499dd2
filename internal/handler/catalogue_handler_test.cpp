/*
 * Sends requests for exercises and training sets to an API over a test database and compares
 * status, content type and body, often byte for byte. The fixture creates records through the same
 * API and picks ids and members out of the JSON by text search, without a parser. ExpectAnswers
 * runs a table of requests in order against one database, so a row sees what earlier rows and the
 * test's setup left behind. Several rows break two rules at once to fix which error is reported
 * first. After refusals, the tests count or list records to show that nothing was stored.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <system_error>
#include <vector>

#include "internal/handler/test_api.h"

namespace ferlavo::handler {
namespace {

std::string Err(const std::string& message) { return "{\"error\":\"" + message + "\"}\n"; }

// Here n counts copies and not bytes: Repeat("ä", 100) is 100 characters but 200 bytes in UTF-8,
// which the tests of the name limit rely on.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class CatalogueAPITest : public testing::Test {
 protected:
  // Creates an exercise and returns its id.
  int64_t AddExercise(const std::string& name, const std::string& muscle_group = "brust") {
    // Name and group are pasted into the JSON unescaped, so they must not contain quotes or
    // backslashes.
    auto w = api_.Do("POST", "/api/v1/exercises",
                     R"({"name":")" + name + R"(","muscle_group":")" + muscle_group + R"("})");
    // A refusal fails the test but does not stop it; an error body has no id, so the caller then
    // gets 0.
    EXPECT_EQ(w.status(), 201) << w.body();
    return FirstID(w.body());
  }

  // The ids are passed as the text of a JSON array, such as "[1,2]". FirstID then finds the set's
  // own id, because the answer writes it before the exercises with theirs.
  int64_t AddSet(const std::string& name, const std::string& ids) {
    auto w =
        api_.Do("POST", "/api/v1/sets", R"({"name":")" + name + R"(","exercise_ids":)" + ids + "}");
    EXPECT_EQ(w.status(), 201) << w.body();
    return FirstID(w.body());
  }

  // The value of the first "id" member in `body`, or 0.
  static int64_t FirstID(const std::string& body) {
    size_t at = body.find("\"id\":");
    if (at == std::string::npos) return 0;
    int64_t id = 0;
    // Skips the five characters of "id": including its quotes and colon. In {"id":12,"name" the
    // number ends at the comma and gives 12. A value that is no number or does not fit int64 gives
    // 0.
    const char* first = body.data() + at + 5;
    auto [end, ec] = std::from_chars(first, body.data() + body.size(), id);
    return ec == std::errc() && end != first ? id : 0;
  }

  // The values of member `key` in the order they appear in `body`: strings without their
  // quotes (and without escapes inside), numbers as written.
  static std::vector<std::string> Members(const std::string& body, const std::string& key) {
    std::vector<std::string> out;
    // The opening quote belongs to the search text, so "id" does not match inside "exercise_id".
    // Nested objects are searched too: a set S with exercise A gives S, A for "name".
    const std::string name = "\"" + key + "\":";
    for (size_t at = body.find(name); at != std::string::npos; at = body.find(name, at + 1)) {
      size_t v = at + name.size();
      if (v < body.size() && body[v] == '"') {
        // The string ends at the next quote, and one that is never closed adds nothing.
        size_t close = body.find('"', v + 1);
        if (close != std::string::npos) out.push_back(body.substr(v + 1, close - v - 1));
        continue;
      }
      // A minus sign is stepped over before digits and dots are collected, so -1.5 comes out
      // whole. Something must follow the sign: null, a list or a lone minus adds nothing to the
      // result.
      size_t end = v + (v < body.size() && body[v] == '-' ? 1 : 0);
      size_t digits = end;
      while (end < body.size() && ((body[end] >= '0' && body[end] <= '9') || body[end] == '.')) {
        ++end;
      }
      if (end > digits) out.push_back(body.substr(v, end - v));
    }
    return out;
  }

  // A stored time as the API renders it.
  std::string StoredTime(const std::string& table, const std::string& column, int64_t id) {
    // SQLite reformats the stored time, so the tests compare with the API's form whatever form the
    // column holds. Table and column go into the SQL as they are and must be plain names.
    return api_.db().QueryText("SELECT strftime('%Y-%m-%dT%H:%M:%SZ', " + column + ") FROM " +
                               table + " WHERE id = " + std::to_string(id));
  }

  // The count comes back as text, hence comparisons with "0" and not 0.
  std::string Count(const std::string& table) {
    return api_.db().QueryText("SELECT count(*) FROM " + table);
  }

  // GoogleTest builds a new fixture for each test, so each starts with its own API and ids count
  // from 1. Tests that write id 1 or 2 literally depend on this.
  TestAPI api_;
};

struct Case {
  // Used in failure messages alone, so it may be empty where method and target already tell the
  // rows apart.
  const char* label;
  std::string method;
  std::string target;
  std::string body;
  int status;
  std::string want;  // the whole answer body
};

// Rows run in the order given and share one API, so a row may depend on the effect of an earlier
// one. The content type is expected to be JSON for every row, so a deletion that answers 204 does
// not belong here; ExpectDeleted is used for those.
void ExpectAnswers(TestAPI& api, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + ": " + c.method + " " + c.target + " " + c.body);
    auto w = api.Do(c.method, c.target, c.body);
    EXPECT_EQ(w.status(), c.status);
    EXPECT_EQ(w.body(), c.want);
    EXPECT_EQ(w.Header().Get("Content-Type"), "application/json");
  }
}

TEST_F(CatalogueAPITest, CreateExerciseAnswersTheStoredRecord) {
  // One request covers several rules. The no-break space and the ideographic space around the name
  // are trimmed, while the description keeps its blanks. A null step becomes 2.5, and text after
  // the JSON object is ignored.
  auto w = api_.Do("POST", "/api/v1/exercises",
                   "{\"name\":\"\u00A0 Curls & Co\u3000\",\"muscle_group\":\"bizeps\","
                   "\"weight_step_kg\":null,\"description\":\" <eng> \"} trailing text");
  ASSERT_EQ(w.status(), 201) << w.body();
  EXPECT_EQ(w.Header().Get("Content-Type"), "application/json");
  std::string t = StoredTime("exercises", "created_at", 1);
  // The shape is checked before t goes into the expected body; otherwise a malformed time could
  // match itself below.
  ASSERT_TRUE(HasShape(t, "9999-99-99T99:99:99Z")) << t;
  EXPECT_EQ(w.body(),
            "{\"id\":1,\"name\":\"Curls \\u0026 Co\",\"description\":\" \\u003ceng\\u003e \","
            "\"muscle_group\":\"bizeps\",\"weight_step_kg\":2.5,\"created_at\":\"" +
                t + "\",\"updated_at\":\"" + t + "\"}\n");
  // The escapes belong to the rendering: the table holds the plain "&".
  EXPECT_EQ(api_.db().QueryText("SELECT name FROM exercises WHERE id = 1"), "Curls & Co");
}

TEST_F(CatalogueAPITest, CreateExerciseRefusals) {
  const std::string body_err = Err("Ungültiger Request-Body");
  const std::string name_err = Err("Name muss 1–100 Zeichen lang sein");
  const std::string step_err = Err("Gewichtsschritt muss \\u003e 0 sein");  // HTML-escaped
  // Members that the client may not set, such as id and created_at, make the whole body invalid. A
  // body of null does parse, but as a request without values, so it fails at the name. The first
  // broken rule answers: with an empty name and the group "Brust" both wrong, the name is
  // reported.
  ExpectAnswers(
      api_, {
                {"empty body", "POST", "/api/v1/exercises", "", 400, body_err},
                {"cut off", "POST", "/api/v1/exercises", R"({"name":"x")", 400, body_err},
                {"id member", "POST", "/api/v1/exercises",
                 R"({"id":1,"name":"x","muscle_group":"brust"})", 400, body_err},
                {"created_at member", "POST", "/api/v1/exercises",
                 R"({"name":"x","muscle_group":"brust","created_at":"2025-01-01T00:00:00Z"})", 400,
                 body_err},
                {"step as string", "POST", "/api/v1/exercises",
                 R"({"name":"x","muscle_group":"brust","weight_step_kg":"2.5"})", 400, body_err},
                {"null body", "POST", "/api/v1/exercises", "null", 400, name_err},
                {"blank name", "POST", "/api/v1/exercises",
                 "{\"name\":\" \u00A0 \",\"muscle_group\":\"brust\"}", 400, name_err},
                {"101 umlauts", "POST", "/api/v1/exercises",
                 R"({"name":")" + Repeat("ä", 101) + R"(","muscle_group":"brust"})", 400, name_err},
                {"name before group", "POST", "/api/v1/exercises",
                 R"({"name":"","muscle_group":"Brust"})", 400, name_err},
                {"capital group", "POST", "/api/v1/exercises",
                 R"({"name":"x","muscle_group":"Brust"})", 400, Err("Ungültige Muskelgruppe")},
                {"missing group", "POST", "/api/v1/exercises", R"({"name":"x"})", 400,
                 Err("Ungültige Muskelgruppe")},
                {"zero step", "POST", "/api/v1/exercises",
                 R"({"name":"x","muscle_group":"brust","weight_step_kg":0})", 400, step_err},
                {"negative step", "POST", "/api/v1/exercises",
                 R"({"name":"x","muscle_group":"brust","weight_step_kg":-1.5})", 400, step_err},
            });
  EXPECT_EQ(Count("exercises"), "0");
  // The limit counts characters and not bytes: 100 umlauts take 200 bytes and pass, while 101 are
  // refused above.
  auto w = api_.Do("POST", "/api/v1/exercises",
                   R"({"name":")" + Repeat("ä", 100) + R"(","muscle_group":"brust"})");
  EXPECT_EQ(w.status(), 201) << w.body();
}

TEST_F(CatalogueAPITest, UpdateExercise) {
  // Description and step are given values other than their defaults, so that their reset by the
  // replacement below can be seen.
  auto created = api_.Do("POST", "/api/v1/exercises",
                         R"({"name":"Bank","description":"alt","muscle_group":"brust",)"
                         R"("weight_step_kg":5})");
  ASSERT_EQ(created.status(), 201);
  const std::string valid = R"({"name":" Schrägbank ","muscle_group":"schultern"})";
  const std::string not_found = Err("Übung nicht gefunden");
  // 9223372036854775808 is one more than int64 can hold and counts as an invalid ID, while 0 and
  // -1 are numbers and merely find no record. For id 99, which does not exist, body and fields are
  // checked first, so the client sees 400 before it could see 404.
  ExpectAnswers(api_,
                {
                    {"letters", "PUT", "/api/v1/exercises/abc", valid, 400, Err("Ungültige ID")},
                    {"beyond int64", "PUT", "/api/v1/exercises/9223372036854775808", valid, 400,
                     Err("Ungültige ID")},
                    {"bad body before 404", "PUT", "/api/v1/exercises/99", "{", 400,
                     Err("Ungültiger Request-Body")},
                    {"invalid before 404", "PUT", "/api/v1/exercises/99", R"({"name":"x"})", 400,
                     Err("Ungültige Muskelgruppe")},
                    {"missing", "PUT", "/api/v1/exercises/99", valid, 404, not_found},
                    {"zero", "PUT", "/api/v1/exercises/0", valid, 404, not_found},
                    {"negative", "PUT", "/api/v1/exercises/-1", valid, 404, not_found},
                });

  // A replacement carries over only key and creation time: description and step reset.
  auto w = api_.Do("PUT", "/api/v1/exercises/+01", valid);
  // The id "+01" reads as 1: a plus sign and leading zeros are accepted.
  ASSERT_EQ(w.status(), 200) << w.body();
  EXPECT_EQ(w.Header().Get("Content-Type"), "application/json");
  EXPECT_EQ(Members(w.body(), "id"), std::vector<std::string>{"1"});
  EXPECT_EQ(Members(w.body(), "name"), std::vector<std::string>{"Schrägbank"});
  EXPECT_EQ(Members(w.body(), "description"), std::vector<std::string>{""});
  // The step was 5 and is missing from the replacement, so it returns to the default instead of
  // keeping its old value.
  EXPECT_EQ(Members(w.body(), "weight_step_kg"), std::vector<std::string>{"2.5"});
  EXPECT_EQ(Members(w.body(), "created_at"), Members(created.body(), "created_at"));
}

TEST_F(CatalogueAPITest, ListExercisesSearch) {
  // An empty list is written as [] and not as null.
  EXPECT_EQ(api_.Do("GET", "/api/v1/exercises").body(), "[]\n");
  // The names are chosen to show the order by bytes: capitals B and Z come before the small b, and
  // Ü comes last, as its first byte in UTF-8 is 0xC3.
  AddExercise("Übung", "sonstiges");
  AddExercise("bank");
  AddExercise("Zug", "ruecken");
  AddExercise("Bankdrücken");
  struct Row {
    std::string target;
    std::vector<std::string> want;
  };
  // The search text acts as a LIKE pattern: "%25" decodes to "%" and matches every name, and the
  // "_" in "Z_g" stands for the u of Zug. Case is ignored for ASCII letters, so "bank" also finds
  // Bankdrücken. Of two muscle_group values the first counts, and an unknown group gives an empty
  // list, not an error.
  const Row rows[] = {
      {"/api/v1/exercises", {"Bankdrücken", "Zug", "bank", "Übung"}},
      {"/api/v1/exercises?q=%25", {"Bankdrücken", "Zug", "bank", "Übung"}},
      {"/api/v1/exercises?q=bank", {"Bankdrücken", "bank"}},
      {"/api/v1/exercises?q=%C3%BC", {"Bankdrücken"}},  // ü finds no Ü
      {"/api/v1/exercises?q=Z_g", {"Zug"}},
      {"/api/v1/exercises?q=ban&muscle_group=brust", {"Bankdrücken", "bank"}},
      {"/api/v1/exercises?muscle_group=ruecken&muscle_group=brust", {"Zug"}},
      {"/api/v1/exercises?muscle_group=Brust", {}},
      {"/api/v1/exercises?q=nichts", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.target);
    auto w = api_.Do("GET", r.target);
    EXPECT_EQ(w.status(), 200);
    EXPECT_EQ(Members(w.body(), "name"), r.want);
    // Members also returns nothing for a body without names, such as an error, so the empty list
    // is compared as a whole.
    if (r.want.empty()) {
      EXPECT_EQ(w.body(), "[]\n");
    }
  }
}

TEST_F(CatalogueAPITest, SoftDeletionEndToEnd) {
  int64_t a = AddExercise("Kreuzheben", "ruecken");
  int64_t b = AddExercise("Rudern", "ruecken");
  // The set is created while both exercises exist, since a deleted one could not be added any
  // more.
  int64_t set = AddSet("Rücken", "[" + std::to_string(a) + "," + std::to_string(b) + "]");
  const std::string ea = "/api/v1/exercises/" + std::to_string(a);

  ExpectDeleted(api_, ea);
  // To PUT and DELETE, a deleted exercise looks like one that never existed. The last row shows
  // that even the set that already holds it cannot name it again in an update.
  ExpectAnswers(api_,
                {
                    {"second delete", "DELETE", ea, "", 404, Err("Übung nicht gefunden")},
                    {"replace deleted", "PUT", ea, R"({"name":"x","muscle_group":"brust"})", 404,
                     Err("Übung nicht gefunden")},
                    {"letters", "DELETE", "/api/v1/exercises/abc", "", 400, Err("Ungültige ID")},
                    {"never existed", "DELETE", "/api/v1/exercises/999", "", 404,
                     Err("Übung nicht gefunden")},
                    {"no new reference", "PUT", "/api/v1/sets/" + std::to_string(set),
                     R"({"name":"Rücken","exercise_ids":[)" + std::to_string(a) + "]}", 400,
                     Err("Übung " + std::to_string(a) + " existiert nicht")},
                });

  auto list = api_.Do("GET", "/api/v1/exercises");
  // The list of exercises drops the deleted one, while the set checked below still shows it.
  EXPECT_EQ(Members(list.body(), "name"), std::vector<std::string>{"Rudern"});
  EXPECT_EQ(list.body().find("deleted_at"), std::string::npos);
  // The set keeps the deleted exercise in its place, without a deletion time.
  auto sets = api_.Do("GET", "/api/v1/sets");
  EXPECT_EQ(sets.status(), 200);
  // The set's own name comes first, followed by those of its exercises.
  EXPECT_EQ(Members(sets.body(), "name"),
            (std::vector<std::string>{"Rücken", "Kreuzheben", "Rudern"}));
  EXPECT_EQ(sets.body().find("deleted_at"), std::string::npos);

  // Leaving the deleted exercise out is accepted and removes it from the set.
  auto upd = api_.Do("PUT", "/api/v1/sets/" + std::to_string(set),
                     R"({"name":"Rücken","exercise_ids":[)" + std::to_string(b) + "]}");
  EXPECT_EQ(upd.status(), 200) << upd.body();
  EXPECT_EQ(Members(upd.body(), "name"), (std::vector<std::string>{"Rücken", "Rudern"}));
}

TEST_F(CatalogueAPITest, CreateSetAnswersTheStoredRecord) {
  // In an empty database the order of creation gives A the id 1 and B the id 2.
  auto first = api_.Do("POST", "/api/v1/exercises", R"({"name":"A","muscle_group":"beine"})");
  auto second = api_.Do("POST", "/api/v1/exercises", R"({"name":"B","muscle_group":"bauch"})");
  ASSERT_EQ(first.status(), 201);
  ASSERT_EQ(second.status(), 201);
  // The ids run against the order of creation, so an answer sorted by id would fail the comparison
  // below.
  auto w = api_.Do("POST", "/api/v1/sets", "{\"name\":\"\u3000 Push \",\"exercise_ids\":[2,1]}");
  ASSERT_EQ(w.status(), 201) << w.body();
  EXPECT_EQ(w.Header().Get("Content-Type"), "application/json");
  // The exercises render inside the set exactly as on their own, in request order.
  auto record = [](const std::string& body) { return body.substr(0, body.size() - 1); };
  EXPECT_EQ(w.body(), "{\"id\":1,\"name\":\"Push\",\"exercises\":[" + record(second.body()) + "," +
                          record(first.body()) + "],\"created_at\":\"" +
                          StoredTime("training_sets", "created_at", 1) + "\"}\n");
}

// SQLite's length() stops at a NUL, so such a name failed the table's check with a 500.
TEST_F(CatalogueAPITest, NamesWithControlCharactersAreRefused) {
  // One exercise and one set are stored up front, so that the PUT rows have a target that exists.
  const std::string a = std::to_string(AddExercise("A"));
  const std::string set = std::to_string(FirstID(
      api_.Do("POST", "/api/v1/sets", R"({"name":"S","exercise_ids":[)" + a + "]}").body()));
  const std::string err = Err("Name darf keine Steuerzeichen enthalten");
  std::vector<Case> cases;
  for (const char* name : {R"(\u0000)", R"(Bank\u0000drücken)", R"(Bank\ndrücken)", R"(\u001b[1m)",
                           R"(Entf\u007f)", R"(C1 \u0085 innen)"}) {
    const std::string exercise =
        R"({"name":")" + std::string(name) + R"(","muscle_group":"brust"})";
    const std::string training =
        R"({"name":")" + std::string(name) + R"(","exercise_ids":[)" + a + "]}";
    // Each name goes through creating and replacing, for exercises and for sets: six names give 24
    // rows.
    cases.push_back({"create exercise", "POST", "/api/v1/exercises", exercise, 400, err});
    cases.push_back({"replace exercise", "PUT", "/api/v1/exercises/" + a, exercise, 400, err});
    cases.push_back({"create set", "POST", "/api/v1/sets", training, 400, err});
    cases.push_back({"replace set", "PUT", "/api/v1/sets/" + set, training, 400, err});
  }
  ExpectAnswers(api_, cases);
  // Only the exercise and the set stored at the start remain.
  EXPECT_EQ(Count("exercises"), "1");
  EXPECT_EQ(Count("training_sets"), "1");
}

TEST_F(CatalogueAPITest, CreateSetRefusals) {
  int64_t a = AddExercise("A");
  // Created and then deleted, so that its id is one that was valid once. The rows below expect the
  // same message for it as for 999, which was never used.
  int64_t gone = AddExercise("Weg");
  ASSERT_EQ(api_.Do("DELETE", "/api/v1/exercises/" + std::to_string(gone)).status(), 204);
  const std::string sa = std::to_string(a), sg = std::to_string(gone);
  const std::string body_err = Err("Ungültiger Request-Body");
  const std::string name_err = Err("Name muss 1–100 Zeichen lang sein");
  const std::string list_err = Err("Mindestens eine Übung erforderlich");
  // A missing, null or empty list gives the same message. The first unusable id in the order of
  // the request is named: with A, the deleted one and 999 it is the deleted one, and with 999 in
  // front it is 999. Repetition is looked for before existence, so 999 given twice is reported as
  // repeated.
  ExpectAnswers(
      api_,
      {
          {"empty", "POST", "/api/v1/sets", "", 400, body_err},
          {"id member", "POST", "/api/v1/sets",
           R"({"id":1,"name":"x","exercise_ids":[)" + sa + "]}", 400, body_err},
          {"fraction id", "POST", "/api/v1/sets", R"({"name":"x","exercise_ids":[1.5]})", 400,
           body_err},
          {"ids as text", "POST", "/api/v1/sets", R"({"name":"x","exercise_ids":"1"})", 400,
           body_err},
          {"blank name", "POST", "/api/v1/sets", R"({"name":"   ","exercise_ids":[)" + sa + "]}",
           400, name_err},
          {"101 umlauts", "POST", "/api/v1/sets",
           R"({"name":")" + Repeat("ä", 101) + R"(","exercise_ids":[)" + sa + "]}", 400, name_err},
          {"name before list", "POST", "/api/v1/sets", R"({"name":"","exercise_ids":[]})", 400,
           name_err},
          {"ids missing", "POST", "/api/v1/sets", R"({"name":"x"})", 400, list_err},
          {"ids null", "POST", "/api/v1/sets", R"({"name":"x","exercise_ids":null})", 400,
           list_err},
          {"ids empty", "POST", "/api/v1/sets", R"({"name":"x","exercise_ids":[]})", 400, list_err},
          {"deleted exercise named first", "POST", "/api/v1/sets",
           R"({"name":"x","exercise_ids":[)" + sa + "," + sg + ",999]}", 400,
           Err("Übung " + sg + " existiert nicht")},
          {"missing exercise", "POST", "/api/v1/sets",
           R"({"name":"x","exercise_ids":[999,)" + sg + "]}", 400,
           Err("Übung 999 existiert nicht")},
          {"repeated exercise", "POST", "/api/v1/sets",
           R"({"name":"x","exercise_ids":[)" + sa + "," + sa + "]}", 400,
           Err("Übung " + sa + " ist mehrfach im Set")},
          {"repetition before existence", "POST", "/api/v1/sets",
           R"({"name":"x","exercise_ids":[999,)" + sg + ",999]}", 400,
           Err("Übung 999 ist mehrfach im Set")},
      });
  EXPECT_EQ(Count("training_sets"), "0");
  // The table linking sets to exercises is counted as well, since a set refused halfway could
  // leave rows there.
  EXPECT_EQ(Count("set_exercises"), "0");
  auto w = api_.Do("POST", "/api/v1/sets",
                   R"({"name":")" + Repeat("ä", 100) + R"(","exercise_ids":[)" + sa + "]}");
  EXPECT_EQ(w.status(), 201) << w.body();
}

TEST_F(CatalogueAPITest, UpdateSet) {
  int64_t a = AddExercise("A");
  int64_t b = AddExercise("B");
  int64_t c = AddExercise("C");
  const std::string sa = std::to_string(a), sb = std::to_string(b), sc = std::to_string(c);
  int64_t set = AddSet("Alt", "[" + sa + "," + sb + "]");
  // A second set is deleted at once to serve as a target whose id was used but is gone.
  int64_t gone = AddSet("Weg", "[" + sa + "]");
  ASSERT_EQ(api_.Do("DELETE", "/api/v1/sets/" + std::to_string(gone)).status(), 204);
  const std::string target = "/api/v1/sets/" + std::to_string(set);
  const std::string gone_target = "/api/v1/sets/" + std::to_string(gone);
  const std::string valid = R"({"name":"Neu","exercise_ids":[)" + sa + "]}";
  const std::string not_found = Err("Set nicht gefunden");
  // From the body on, the rows fix this order: the body must parse, name and list must be valid,
  // no id may repeat, the set must exist, and last its exercises must exist. So set 999 with
  // exercise 999 gives 404, but with the list [1,1] it gives 400.
  ExpectAnswers(
      api_, {
                {"letters", "PUT", "/api/v1/sets/x1", valid, 400, Err("Ungültige ID")},
                {"bad body before 404", "PUT", "/api/v1/sets/999", R"({"id":999})", 400,
                 Err("Ungültiger Request-Body")},
                {"invalid before 404", "PUT", "/api/v1/sets/999", R"({"name":"Neu"})", 400,
                 Err("Mindestens eine Übung erforderlich")},
                {"missing set before missing exercise", "PUT", "/api/v1/sets/999",
                 R"({"name":"Neu","exercise_ids":[999]})", 404, not_found},
                {"deleted set", "PUT", gone_target, valid, 404, not_found},
                {"zero", "PUT", "/api/v1/sets/0", valid, 404, not_found},
                {"missing exercise", "PUT", target,
                 R"({"name":"Neu","exercise_ids":[)" + sc + ",998,999]}", 400,
                 Err("Übung 998 existiert nicht")},
                {"repeated exercise", "PUT", target,
                 R"({"name":"Neu","exercise_ids":[)" + sc + "," + sa + "," + sc + "]}", 400,
                 Err("Übung " + sc + " ist mehrfach im Set")},
                {"repetition before 404", "PUT", "/api/v1/sets/999",
                 R"({"name":"Neu","exercise_ids":[1,1]})", 400, Err("Übung 1 ist mehrfach im Set")},
            });
  // The failed updates left name and list as they were.
  auto before = api_.Do("GET", "/api/v1/sets");
  // The refused lists began with C, which exists, so a replacement stored halfway would show up
  // here instead of A and B.
  EXPECT_EQ(Members(before.body(), "name"), (std::vector<std::string>{"Alt", "A", "B"}));

  auto w = api_.Do("PUT", target, R"({"name":" Neu ","exercise_ids":[)" + sc + "," + sa + "]}");
  ASSERT_EQ(w.status(), 200) << w.body();
  // The new list comes back in the order sent, C before A, although A was created first.
  EXPECT_EQ(Members(w.body(), "name"), (std::vector<std::string>{"Neu", "C", "A"}));
  // Each exercise in the answer has its own created_at, and the set's follows after them, so the
  // last value is the set's. The list from before holds this one set, so its last value belongs to
  // the same set.
  EXPECT_EQ(Members(w.body(), "created_at").back(), Members(before.body(), "created_at").back());
}

TEST_F(CatalogueAPITest, DeleteSet) {
  int64_t set = AddSet("S", "[" + std::to_string(AddExercise("A")) + "]");
  const std::string target = "/api/v1/sets/" + std::to_string(set);
  ExpectDeleted(api_, target);
  // The last row depends on the deletion above: the set was the only one, so the list is empty
  // again. An id of -5 can be read and finds nothing, whereas twenty digits do not fit int64 and
  // are refused as an ID.
  ExpectAnswers(api_,
                {
                    {"second delete", "DELETE", target, "", 404, Err("Set nicht gefunden")},
                    {"negative", "DELETE", "/api/v1/sets/-5", "", 404, Err("Set nicht gefunden")},
                    {"beyond int64", "DELETE", "/api/v1/sets/99999999999999999999", "", 400,
                     Err("Ungültige ID")},
                    {"list now empty", "GET", "/api/v1/sets", "", 200, "[]\n"},
                });
}

TEST_F(CatalogueAPITest, StoreFailuresAnswer500) {
  // Exercise 1 and set 1 exist before the store is closed, so a 500 below comes from the closed
  // store and is not a missing record in disguise.
  AddSet("S", "[" + std::to_string(AddExercise("A")) + "]");
  ASSERT_TRUE(api_.store().Close());
  // Both bodies are valid, so they pass the checks that answer 400 and get as far as the store.
  const std::string ex = R"({"name":"x","muscle_group":"brust"})";
  const std::string set = R"({"name":"x","exercise_ids":[1]})";
  // Each route has its own message, and the body holds nothing beyond it: the cause of the failure
  // is not shown to the client.
  ExpectAnswers(
      api_,
      {
          {"", "GET", "/api/v1/exercises", "", 500, Err("Fehler beim Laden der Übungen")},
          {"", "POST", "/api/v1/exercises", ex, 500, Err("Fehler beim Erstellen der Übung")},
          {"", "PUT", "/api/v1/exercises/1", ex, 500, Err("Fehler beim Aktualisieren der Übung")},
          {"", "DELETE", "/api/v1/exercises/1", "", 500, Err("Fehler beim Löschen der Übung")},
          {"", "GET", "/api/v1/sets", "", 500, Err("Fehler beim Laden der Sets")},
          {"", "POST", "/api/v1/sets", set, 500, Err("Fehler beim Erstellen des Sets")},
          {"", "PUT", "/api/v1/sets/1", set, 500, Err("Fehler beim Aktualisieren des Sets")},
          {"", "DELETE", "/api/v1/sets/1", "", 500, Err("Fehler beim Löschen des Sets")},
      });
}

}  // namespace
}  // namespace ferlavo::handler
