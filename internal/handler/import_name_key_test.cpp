// The import matches names beyond Latin-1 as the browser's preview does: a stored name whose
// case differs from the file's only in letters outside ASCII is the same exercise.
#include <gtest/gtest.h>

#include <string>

#include "internal/handler/test_api.h"

namespace ferlavo::handler {
namespace {

TEST(ImportNameKeyTest, NamesDifferingInCaseBeyondLatin1AreMatched) {
  TestAPI api;
  api.db().Exec(R"sql(
    INSERT INTO exercises (id, name, muscle_group) VALUES
      (1, 'Жим лёжа', 'brust'), (2, 'Ławka skośna', 'brust'), (3, 'Straße-Lauf', 'sonstiges');
  )sql");
  // Capitals of Cyrillic, Polish and the capital sharp s: one exercise each, not a second.
  const std::string body = R"json({"format":"ferlavo","version":1,
    "exercises":[
      {"name":"ЖИМ ЛЁЖА","muscle_group":"brust"},
      {"name":"ŁAWKA SKOŚNA","muscle_group":"brust"},
      {"name":"STRAẞE-LAUF","muscle_group":"sonstiges"}],
    "sets":[{"name":"Ogólny","exercises":["жим лёжа","ławka skośna","straße-lauf"]}],
    "sessions":[]})json";
  auto w = api.Do("POST", "/api/v1/import", body);
  ASSERT_EQ(w.status(), 200) << w.body();
  EXPECT_NE(w.body().find("\"exercises\":{\"created\":0,\"skipped\":3}"), std::string::npos)
      << w.body();
  EXPECT_EQ(api.db().QueryText("SELECT count(*) FROM exercises"), "3");
  EXPECT_EQ(api.db().QueryText("SELECT group_concat(exercise_id, ',') FROM (SELECT * FROM "
                               "set_exercises ORDER BY position)"),
            "1,2,3");
}

}  // namespace
}  // namespace ferlavo::handler
