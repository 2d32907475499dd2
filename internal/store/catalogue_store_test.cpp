/*
 * Runs the store's calls for exercises and training sets against a SQLite test database and checks
 * both what they return and what the tables hold. The fixture owns the database, adds rows through
 * the store and reads link rows back with plain SQL, so a wrong write can't hide behind an equally
 * wrong read. Calls for a single record answer in two layers: the outer result is false on an
 * error, the inner optional is empty when no record matches. The tests go through the life of a
 * record, filters and order, rollback, soft deletion and error texts.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/model/exercise.h"
#include "internal/model/training_set.h"
#include "internal/store/store.h"
#include "internal/store/test_db.h"

namespace ferlavo::store {
namespace {

// GoogleTest builds a new fixture object for each test, so each one works on its own db_ and
// leaves nothing behind for the next.
class CatalogueStoreTest : public testing::Test {
 protected:
  // Creates a live exercise through the store and returns its id.
  int64_t AddExercise(const std::string& name, const std::string& muscle_group = "brust") {
    model::CreateExerciseRequest req{name, "", muscle_group, 2.5};
    auto ex = db_.store().CreateExercise(req);
    // EXPECT rather than ASSERT, because ASSERT leaves with a bare return, which a function with a
    // return value can't do. On failure the helper gives 0 and the test runs on.
    EXPECT_TRUE(ex && *ex) << (ex ? "kein Datensatz" : ex.error().Text());
    return ex && *ex ? (*ex)->ID : 0;
  }

  // The place of an id in the list is the position its exercise takes in the set. Gives 0 after a
  // recorded failure, like AddExercise.
  int64_t AddSet(const std::string& name, std::vector<int64_t> ids) {
    auto set = db_.store().CreateSet({name, std::move(ids)});
    EXPECT_TRUE(set && *set) << (set ? "kein Datensatz" : set.error().Text());
    return set && *set ? (*set)->ID : 0;
  }

  // The ids in the order GetSet returns them; a failed read is recorded as a failure and gives an
  // empty list.
  std::vector<int64_t> ExerciseIDsOf(int64_t set_id) {
    auto set = db_.store().GetSet(set_id);
    EXPECT_TRUE(set && *set);
    std::vector<int64_t> ids;
    if (set && *set) {
      for (const model::Exercise& e : (*set)->Exercises) ids.push_back(e.ID);
    }
    return ids;
  }

  // The stored rows of one set as "exercise:position,..." in position order.
  std::string Links(int64_t set_id) {
    // The inner query sorts the rows before group_concat joins them, so a set made of exercises 3
    // and 1 reads "3:0,1:1".
    return db_.QueryText(
        "SELECT group_concat(exercise_id || ':' || position, ',') FROM (SELECT * FROM "
        "set_exercises WHERE set_id = " +
        std::to_string(set_id) + " ORDER BY position)");
  }

  // No borrowed connection may come back with a statement still stepping or holding a
  // bound value, or with a transaction still open.
  void ExpectPoolClean() {
    // Both connections are held at the same time, so the second Acquire can't hand out the first
    // one again.
    auto a = db_.store().db().Acquire();
    auto b = db_.store().db().Acquire();
    for (auto* c : {&a, &b}) {
      ASSERT_TRUE(*c);
      Status rest = sqlite::StatementsAtRest((*c)->get());
      EXPECT_TRUE(rest) << rest.error().Text();
      // SQLite reports autocommit 1 outside a transaction and 0 while one opened by BEGIN is still
      // running.
      EXPECT_EQ(sqlite3_get_autocommit((*c)->get()), 1) << "Transaktion offen geblieben";
    }
  }

  Store& store() { return db_.store(); }

  TestDB db_;
};

TEST_F(CatalogueStoreTest, ExerciseLifecycle) {
  auto created = store().CreateExercise({"Bankdrücken", "", "brust", 2.5});
  ASSERT_TRUE(created && *created);
  // A copy of the record as created, kept to compare with after the updates below.
  const model::Exercise ex = **created;
  EXPECT_GT(ex.ID, 0);
  EXPECT_EQ(ex.Description, "");
  EXPECT_EQ(ex.WeightStepKg, 2.5);
  EXPECT_FALSE(ex.CreatedAt.IsZero());
  // The insert names neither time column, so both are filled in by the table for the same new row.
  EXPECT_EQ(ex.CreatedAt, ex.UpdatedAt);
  EXPECT_TRUE(ex.CreatedAt.utc);
  EXPECT_FALSE(ex.DeletedAt);
  // The empty description is stored as text, not NULL.
  EXPECT_EQ(db_.QueryText("SELECT typeof(description) FROM exercises"), "text");

  // An unknown id is a successful call with an empty optional, not an error.
  auto missing = store().GetExercise(ex.ID + 1);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  // A replacement sets every field; the same values again still count as a match.
  model::CreateExerciseRequest repl{"Schrägbank", "flach", "schultern", 1.25};
  // The second round writes values the row already has. SQLite counts rows matched by the WHERE
  // clause as changed, so the store must still return the record and not an empty optional.
  for (int round = 0; round < 2; ++round) {
    auto updated = store().UpdateExercise(ex.ID, repl);
    ASSERT_TRUE(updated && *updated);
    EXPECT_EQ((*updated)->ID, ex.ID);
    EXPECT_EQ((*updated)->Name, "Schrägbank");
    EXPECT_EQ((*updated)->Description, "flach");
    EXPECT_EQ((*updated)->MuscleGroup, "schultern");
    EXPECT_EQ((*updated)->WeightStepKg, 1.25);
    EXPECT_EQ((*updated)->CreatedAt, ex.CreatedAt);
  }
  auto none = store().UpdateExercise(ex.ID + 1, repl);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  ASSERT_TRUE(store().SoftDeleteExercise(ex.ID));
  // The first call set deleted_at, so the update no longer matches the row, changes nothing and is
  // reported as no rows, just like an id that never existed.
  Status again = store().SoftDeleteExercise(ex.ID);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().IsNoRows());  // unwrapped
  Status never = store().SoftDeleteExercise(ex.ID + 1);
  ASSERT_FALSE(never);
  EXPECT_TRUE(never.error().IsNoRows());

  // Updating a deleted exercise finds no live row and therefore gives an empty optional, while
  // deleting it again is an error.
  auto gone = store().UpdateExercise(ex.ID, repl);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
  auto list = store().ListExercises("", "");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  // The row stays and is still found by id, now with its deletion time.
  auto kept = store().GetExercise(ex.ID);
  ASSERT_TRUE(kept && *kept);
  ASSERT_TRUE((*kept)->DeletedAt);
  EXPECT_EQ((*kept)->Name, "Schrägbank");
  // One statement sets both columns from CURRENT_TIMESTAMP, which SQLite keeps constant within a
  // statement, so the two times are equal.
  EXPECT_EQ((*kept)->UpdatedAt, *(*kept)->DeletedAt);
}

TEST_F(CatalogueStoreTest, ListExercisesFiltersAndOrder) {
  AddExercise("Zug", "ruecken");
  AddExercise("bank", "brust");
  AddExercise("Übung", "sonstiges");
  AddExercise("Bankdrücken", "brust");
  AddExercise("Z%g", "ruecken");
  ASSERT_TRUE(store().SoftDeleteExercise(AddExercise("Bank gelöscht", "brust")));  // never listed

  // One call of ListExercises and the names it must return, in order. An empty group or query
  // leaves that filter out.
  struct Case {
    std::string muscle_group;
    std::string query;
    std::vector<std::string> want;
  };
  // The query text goes into a LIKE pattern unescaped, so % and _ act as wildcards. The deleted
  // "Bank gelöscht" would match "bank" and the group "brust" as well, so those cases also check
  // that deleted rows are left out.
  const Case cases[] = {
      // Byte order: capitals, then small letters, then everything beyond ASCII.
      {"", "", {"Bankdrücken", "Z%g", "Zug", "bank", "Übung"}},
      {"", "bank", {"Bankdrücken", "bank"}},  // ASCII letters fold
      {"", "BANK", {"Bankdrücken", "bank"}},
      {"", "ü", {"Bankdrücken"}},  // ü does not fold to Ü
      {"", "Ü", {"Übung"}},
      {"", "%", {"Bankdrücken", "Z%g", "Zug", "bank", "Übung"}},
      {"", "Z_g", {"Z%g", "Zug"}},  // _ stands for one character
      {"", "xyz", {}},
      {"brust", "", {"Bankdrücken", "bank"}},
      {"brust", "drück", {"Bankdrücken"}},
      {"ruecken", "bank", {}},
      {"Brust", "", {}},  // groups compare exactly
      {"arme", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("muscle_group=" + c.muscle_group + " query=" + c.query);
    auto list = store().ListExercises(c.muscle_group, c.query);
    ASSERT_TRUE(list) << list.error().Text();
    std::vector<std::string> names;
    for (const model::Exercise& e : *list) {
      names.push_back(e.Name);
      EXPECT_FALSE(e.DeletedAt);
    }
    // Comparing whole vectors checks order and number as well as the names themselves.
    EXPECT_EQ(names, c.want);
  }
}

// The ids are passed out of numeric order on purpose: a store that sorted by id would return a, b,
// c and fail here.
TEST_F(CatalogueStoreTest, SetKeepsRequestOrderAndUpdateReplacesIt) {
  int64_t a = AddExercise("A");
  int64_t b = AddExercise("B");
  int64_t c = AddExercise("C");
  int64_t set = AddSet("Push", {c, a, b});
  EXPECT_EQ(ExerciseIDsOf(set), (std::vector<int64_t>{c, a, b}));
  // Positions count from 0 in request order: {c, a, b} is stored as c:0, a:1, b:2.
  EXPECT_EQ(Links(set),
            std::to_string(c) + ":0," + std::to_string(a) + ":1," + std::to_string(b) + ":2");
  auto before = store().GetSet(set);
  ASSERT_TRUE(before && *before);

  // The new list replaces the old one completely: a drops out, b moves from position 2 to 0 and c
  // from 0 to 1.
  auto updated = store().UpdateSet(set, {"Push neu", {b, c}});
  ASSERT_TRUE(updated && *updated) << (updated ? "" : updated.error().Text());
  EXPECT_EQ((*updated)->Name, "Push neu");
  // The set row is updated in place, not deleted and inserted again, so its creation time
  // survives.
  EXPECT_EQ((*updated)->CreatedAt, (*before)->CreatedAt);
  EXPECT_EQ(ExerciseIDsOf(set), (std::vector<int64_t>{b, c}));
  EXPECT_EQ(Links(set), std::to_string(b) + ":0," + std::to_string(c) + ":1");
}

TEST_F(CatalogueStoreTest, FailedSetWritesRollBack) {
  int64_t a = AddExercise("A");
  int64_t b = AddExercise("B");
  int64_t deleted = AddExercise("Weg");
  ASSERT_TRUE(store().SoftDeleteExercise(deleted));
  int64_t set = AddSet("Alt", {a});
  int64_t gone_set = AddSet("Gelöscht", {a});
  ASSERT_TRUE(store().SoftDeleteSet(gone_set));
  // An id well past the last exercise created here, so no row has it.
  const std::string missing = std::to_string(b + 100);

  // The call is wrapped in a function so that it runs inside the loop, under its own trace label,
  // and not while the table is being built.
  struct Case {
    const char* label;
    std::function<Result<std::optional<model::TrainingSet>>()> call;
    std::string want_error;  // the whole text, or a prefix ending in ": "
  };
  // A repeated id passes the check for existing exercises and fails at the link insert, after
  // other rows were written, which is what makes the rollback visible. The two create cases with
  // both a deleted and a missing id swap their order: the error names whichever comes first in the
  // request.
  const Case cases[] = {
      {"create, repeated id",
       [&] {
         return store().CreateSet({"Neu", {b, a, b}});
       },
       "Set-Übung zuordnen: "},
      {"create, deleted exercise named first",
       [&] {
         return store().CreateSet({"Neu", {a, deleted, b + 100}});
       },
       "Übung " + std::to_string(deleted) + " existiert nicht"},
      {"create, missing exercise",
       [&] {
         return store().CreateSet({"Neu", {b + 100, deleted}});
       },
       "Übung " + missing + " existiert nicht"},
      {"update, repeated id",
       [&] {
         return store().UpdateSet(set, {"Neu", {b, b}});
       },
       "Set-Übung zuordnen: "},
      {"update, missing exercise",
       [&] {
         return store().UpdateSet(set, {"Neu", {b, b + 100}});
       },
       "Übung " + missing + " existiert nicht"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = c.call();
    ASSERT_FALSE(result);
    const Error& err = result.error();
    // A prefix marks an error that came from SQLite, whose own text follows and which is kept as
    // the cause.
    if (c.want_error.ends_with(": ")) {
      EXPECT_TRUE(err.Text().starts_with(c.want_error)) << err.Text();
      EXPECT_NE(err.Cause(), nullptr);
    } else {
      EXPECT_EQ(err.Text(), c.want_error);
      EXPECT_EQ(err.Cause(), nullptr);  // a failed check has no cause
    }
    // Still the two sets "Alt" and "Gelöscht", since soft deletion keeps the row; a "Neu" left
    // over from a failed create would make it 3.
    EXPECT_EQ(db_.QueryText("SELECT count(*) FROM training_sets"), "2");
    EXPECT_EQ(db_.QueryText("SELECT name FROM training_sets WHERE id = " + std::to_string(set)),
              "Alt");
    EXPECT_EQ(Links(set), std::to_string(a) + ":0");
    ExpectPoolClean();
  }

  // A missing or deleted set is no error and no record, even with a bad exercise list.
  for (int64_t id : {gone_set, gone_set + 100}) {
    auto result = store().UpdateSet(id, {"Neu", {b + 100}});
    ASSERT_TRUE(result) << result.error().Text();
    EXPECT_FALSE(*result);
  }
  EXPECT_EQ(Links(gone_set), std::to_string(a) + ":0");
  ExpectPoolClean();
}

TEST_F(CatalogueStoreTest, SoftDeletionKeepsReferences) {
  int64_t a = AddExercise("A");
  int64_t b = AddExercise("B");
  int64_t set = AddSet("Zug", {a, b});
  // This second set shares b and stays live, so the list further down has something to return.
  AddSet("Beine", {b});
  ASSERT_TRUE(store().SoftDeleteExercise(a));

  // The set still lists the deleted exercise at its place, read without deletion time.
  auto got = store().GetSet(set);
  ASSERT_TRUE(got && *got);
  ASSERT_EQ((*got)->Exercises.size(), 2u);
  EXPECT_EQ((*got)->Exercises[0].ID, a);
  // The row in exercises does have a deletion time by now; the set's view of the exercise leaves
  // it out.
  EXPECT_FALSE((*got)->Exercises[0].DeletedAt);

  ASSERT_TRUE(store().SoftDeleteSet(set));
  Status again = store().SoftDeleteSet(set);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().IsNoRows());
  auto list = store().ListSets();
  ASSERT_TRUE(list);
  // The deleted set is gone from the list, yet GetSet below still finds it by id.
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].Name, "Beine");
  ASSERT_EQ((*list)[0].Exercises.size(), 1u);
  EXPECT_EQ((*list)[0].Exercises[0].ID, b);

  auto kept = store().GetSet(set);
  ASSERT_TRUE(kept && *kept);
  EXPECT_TRUE((*kept)->DeletedAt);
  EXPECT_EQ((*kept)->Exercises.size(), 2u);  // its links are untouched
}

TEST_F(CatalogueStoreTest, ListSetsOrderedByNameAndEmptyWhenNone) {
  auto empty = store().ListSets();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  int64_t a = AddExercise("A");
  for (const char* name : {"Zug", "bein", "Übung", "Arme"}) AddSet(name, {a});
  auto list = store().ListSets();
  ASSERT_TRUE(list);
  std::vector<std::string> names;
  for (const model::TrainingSet& s : *list) names.push_back(s.Name);
  // Names sort by their bytes: Z is 0x5A and comes before b at 0x62, and Ü starts with 0xC3 in
  // UTF-8, after the ASCII letters.
  EXPECT_EQ(names, (std::vector<std::string>{"Arme", "Zug", "bein", "Übung"}));
}

TEST_F(CatalogueStoreTest, FailuresAreWrappedWithTheirStep) {
  // A value the table's checks refuse fails in the insert itself.
  auto bad = store().CreateExercise({"Bank", "", "Brust", 2.5});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Text().starts_with("Übung erstellen: CHECK constraint failed"))
      << bad.error().Text();

  int64_t a = AddExercise("A");
  int64_t set = AddSet("S", {a});
  // Without the link table the set rows can still be read, so the failure comes from the second
  // query and must carry that query's step name.
  db_.Exec("DROP TABLE set_exercises");
  auto list = store().ListSets();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().Text(), "Set-Übungen abfragen: no such table: set_exercises");
  auto got = store().GetSet(set);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "Set-Übungen abfragen: no such table: set_exercises");
  ExpectPoolClean();

  // Once closed, every operation fails at borrowing its connection.
  ASSERT_TRUE(store().Close());
  struct Case {
    const char* step;
    std::function<Status()> call;
  };
  // Drops the value of any result type and keeps its success or error, so that calls with
  // different return types fit in one table.
  auto status = [](auto result) -> Status {
    if (result) return Ok();
    return result.error();
  };
  // The step is the prefix expected before the cause. Creating and updating a set fail at starting
  // their transaction, the first thing they need a connection for. getSetExercises is called
  // directly because GetSet would already fail at its own first step.
  const Case cases[] = {
      {"Übungen abfragen", [&] { return status(store().ListExercises("", "")); }},
      {"Übung abfragen", [&] { return status(store().GetExercise(a)); }},
      {"Übung erstellen",
       [&] {
         return status(store().CreateExercise({"X", "", "bauch", 1}));
       }},
      {"Übung aktualisieren",
       [&] {
         return status(store().UpdateExercise(a, {"X", "", "bauch", 1}));
       }},
      {"Übung löschen", [&] { return store().SoftDeleteExercise(a); }},
      {"Sets abfragen", [&] { return status(store().ListSets()); }},
      {"Set abfragen", [&] { return status(store().GetSet(set)); }},
      {"Transaktion starten",
       [&] {
         return status(store().CreateSet({"X", {a}}));
       }},
      {"Transaktion starten",
       [&] {
         return status(store().UpdateSet(set, {"X", {a}}));
       }},
      {"Set löschen", [&] { return store().SoftDeleteSet(set); }},
      {"Set-Übungen abfragen", [&] { return status(store().getSetExercises(set)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    Status s = c.call();
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().Text().starts_with(std::string(c.step) + ": ")) << s.error().Text();
    // A closed store must not look like a missing record to a caller that tests for no rows.
    EXPECT_FALSE(s.error().IsNoRows());
  }
}

}  // namespace
}  // namespace ferlavo::store
