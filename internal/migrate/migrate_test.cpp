/*
 * Runs the migrations against a real SQLite file and checks what they leave behind: the version
 * row, the schema objects and the exact error texts. The fixture opens a pool on a database in its
 * own test directory, and its helpers read the state back as strings or sorted names that compare
 * in one step. Some tests prepare tables by hand to imitate an older, dirty or conflicting
 * database before calling Run. The last one inserts rows to probe the constraints of the migrated
 * schema.
 */
#include "internal/migrate/migrate.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sqlite/test_support.h"

namespace ferlavo::embed {
// Declared here directly; SourceErrors expects this set to contain two up files for one version.
const FS& DuplicateMigrationsFS();
}

namespace ferlavo::migrate {
namespace {

class MigrateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = std::make_unique<sqlite::Pool>((dir_.path() / "ferlavo.db").string());
  }
  // The pool closes its connections before the directory goes.
  void TearDown() override { pool_.reset(); }

  // ASSERT_TRUE leaves only this helper, so a failing script marks the test as failed but the
  // test's next statement still runs.
  void Exec(const std::string& sql) {
    auto c = pool_->Acquire();
    ASSERT_TRUE(c);
    Status s = sqlite::ExecScript(c->get(), sql);
    ASSERT_TRUE(s) << s.error().Text();
  }

  // The version table's rows as "v,d;".
  std::string VersionRows() {
    auto c = pool_->Acquire();
    auto stmt =
        sqlite::Statement::Prepare(c->get(), "SELECT version, dirty FROM schema_migrations");
    // Preparing fails when the table doesn't exist, which gives a text no row list can equal.
    if (!stmt) return "no table";
    std::string out;
    while (*stmt->Step()) {
      // The dirty flag is read as an integer, so a clean version 3 prints as "3,0;".
      int64_t v, d;
      EXPECT_TRUE(stmt->Scan(v, d));
      out += std::to_string(v) + "," + std::to_string(d) + ";";
    }
    return out;
  }

  // The NOT LIKE drops SQLite's own objects, such as automatic indexes, and the ordering lets
  // tests compare whole lists.
  std::vector<std::string> SchemaNames(const char* type) {
    auto c = pool_->Acquire();
    auto stmt = sqlite::Statement::Prepare(
        c->get(),
        "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name");
    EXPECT_TRUE(stmt->Bind(std::string_view(type)));
    std::vector<std::string> out;
    while (*stmt->Step()) {
      std::string n;
      EXPECT_TRUE(stmt->Scan(n));
      out.push_back(n);
    }
    return out;
  }

  // Declared before pool_, as SetUp builds the database path from it; destruction in reverse order
  // also takes the pool first.
  sqlite::TestDir dir_{"migrate_test"};
  std::unique_ptr<sqlite::Pool> pool_;
};

TEST_F(MigrateTest, FreshDatabaseReachesVersionThree) {
  Status s = migrate::Run(*pool_, embed::MigrationsFS());
  ASSERT_TRUE(s) << s.error().Text();
  // One row after three migrations: SetVersion deletes the previous row each time.
  EXPECT_EQ(VersionRows(), "3,0;");
  EXPECT_EQ(SchemaNames("table"),
            (std::vector<std::string>{"exercises", "schema_migrations", "session_logs", "sessions",
                                      "set_exercises", "training_sets"}));
  // version_unique comes from Run itself, the other indexes from the migration files.
  EXPECT_EQ(SchemaNames("index"),
            (std::vector<std::string>{"idx_exercises_deleted_at", "idx_exercises_muscle_group",
                                      "idx_session_logs_exercise_id", "idx_session_logs_session_id",
                                      "idx_sessions_set_id", "idx_sessions_started_at",
                                      "idx_set_exercises_set_id", "version_unique"}));
  // A second run changes nothing and succeeds.
  ASSERT_TRUE(migrate::Run(*pool_, embed::MigrationsFS()));
  // The second run finds nothing above 3, so it never marks a version dirty.
  EXPECT_EQ(VersionRows(), "3,0;");
  auto latest = migrate::LatestVersion(embed::MigrationsFS());
  ASSERT_TRUE(latest);
  EXPECT_EQ(*latest, 3);
}

TEST_F(MigrateTest, AppliesOnlyWhatIsMissing) {
  // A database at version 2: the first two files applied by hand.
  Exec(std::string(*embed::MigrationsFS().ReadFile("001_create_exercises.up.sql")));
  Exec(std::string(*embed::MigrationsFS().ReadFile("002_create_training_sets.up.sql")));
  Exec(
      "CREATE TABLE schema_migrations (version uint64,dirty bool);"
      "INSERT INTO schema_migrations VALUES (2, 0);");
  // Starting again at version 1 would fail here, because the exercises table already exists;
  // success shows that Run began above the recorded 2.
  Status s = migrate::Run(*pool_, embed::MigrationsFS());
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ(VersionRows(), "3,0;");
  auto tables = SchemaNames("table");
  EXPECT_NE(std::find(tables.begin(), tables.end(), "sessions"), tables.end());
}

TEST_F(MigrateTest, RefusesDirtyAndUnknownVersions) {
  struct Case {
    const char* row;
    const char* error;
  };
  // The first row has a version the files know but is dirty; the second is clean but lies above
  // the highest file, 3.
  const Case cases[] = {
      {"(3, 1)", "Migrationen ausführen: Dirty database version 3. Fix and force version."},
      {"(4, 0)",
       "Migrationen ausführen: no migration found for version 4: read down for version 4 .: file "
       "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // Rebuilt for each case, so the row under test is the only one.
    Exec(std::string("DROP TABLE IF EXISTS schema_migrations;"
                     "CREATE TABLE schema_migrations (version uint64,dirty bool);"
                     "INSERT INTO schema_migrations VALUES ") +
         c.row + ";");
    Status s = migrate::Run(*pool_, embed::MigrationsFS());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Text(), c.error);
    // Both refusals come before the first write, so no migration has created a table.
    EXPECT_EQ(SchemaNames("table"), (std::vector<std::string>{"schema_migrations"}));
  }
}

TEST_F(MigrateTest, FailingFileRollsBackAndStaysDirty) {
  // Takes the name the first file wants to create, which makes that file fail.
  Exec("CREATE TABLE exercises (x INTEGER);");
  Status s = migrate::Run(*pool_, embed::MigrationsFS());
  ASSERT_FALSE(s);
  // DatabaseError appends the whole script, so the expected message ends with the file's full
  // text.
  const std::string file(*embed::MigrationsFS().ReadFile("001_create_exercises.up.sql"));
  EXPECT_EQ(s.error().Text(),
            "Migrationen ausführen: table exercises already exists in line 0: " + file);
  // The dirty mark was committed in its own transaction before the script, so rolling back the
  // script doesn't remove it.
  EXPECT_EQ(VersionRows(), "1,1;");
  // Nothing of version 1 was created, the old table is untouched.
  EXPECT_EQ(SchemaNames("index"), (std::vector<std::string>{"version_unique"}));
  // Every later start stops at the dirty version.
  Status again = migrate::Run(*pool_, embed::MigrationsFS());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(),
            "Migrationen ausführen: Dirty database version 1. Fix and force version.");
}

TEST_F(MigrateTest, SourceErrors) {
  // The duplicate is found while the catalogue is built, so Up is not reached.
  Status dup = migrate::Run(*pool_, embed::DuplicateMigrationsFS());
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().Text(),
            "Migrations-Quelle erstellen: failed to init driver with path .: duplicate migration "
            "file: 1_a.up.sql");
  embed::FS empty({});
  Status none = migrate::Run(*pool_, empty);
  ASSERT_FALSE(none);
  // An empty source passes the catalogue step; Up refuses it because no version is recorded
  // either.
  EXPECT_EQ(none.error().Text(), "Migrationen ausführen: first .: file does not exist");
  EXPECT_FALSE(migrate::LatestVersion(embed::DuplicateMigrationsFS()));
  auto nothing = migrate::LatestVersion(empty);
  // Unlike Run, LatestVersion takes an empty source as a plain 0.
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, 0);
}

TEST_F(MigrateTest, FileNamesDecideVersionAndDirection) {
  const embed::FileEntry files[] = {
      {"001_first.up.sql", "CREATE TABLE one (x INTEGER);"},
      {"notes.txt", "ignored"},
      {"1_up.sql", "ignored: no dot before the direction"},
      {"abc_x.up.sql", "ignored: no version"},
      {"2_only.down.sql", "DROP TABLE two;"},
      {"3_a.up.b.down.sql", "ignored: the last direction counts, and it is down"},
      {"sub/4_deep.up.sql", "CREATE TABLE deep (x INTEGER);"},
      {"10_tenth.up.sql", "CREATE TABLE ten (x INTEGER);"},
      {"18446744073709551616_beyond.up.sql", "ignored: the version does not fit 64 bits"},
  };
  embed::FS fs(files);
  Status s = migrate::Run(*pool_, fs);
  // Success also shows that down files don't run: DROP TABLE two would fail, as there is no such
  // table.
  ASSERT_TRUE(s) << s.error().Text();
  // The catalogue holds 1, 2, 3 and 10 in numeric order, where sorting by text would put 10 before
  // 2. Versions 2 and 3 are recorded in passing without a script.
  EXPECT_EQ(VersionRows(), "10,0;");
  // The newest up migration is the schema the version route reports; down-only versions
  // and names that are no migration do not count.
  auto latest = migrate::LatestVersion(fs);
  ASSERT_TRUE(latest) << latest.error().Text();
  EXPECT_EQ(*latest, 10);
  // No table "deep": the file lies in a subdirectory, which ReadSource skips.
  EXPECT_EQ(SchemaNames("table"), (std::vector<std::string>{"one", "schema_migrations", "ten"}));
}

TEST_F(MigrateTest, SchemaConstraintsHold) {
  ASSERT_TRUE(migrate::Run(*pool_, embed::MigrationsFS()));
  // In a fresh database these rows get the id 1 that the cases below refer to.
  Exec(
      "INSERT INTO exercises (name, muscle_group) VALUES ('Bank', 'brust');"
      "INSERT INTO training_sets (name) VALUES ('A');"
      "INSERT INTO sessions (set_id) VALUES (1);");
  struct Case {
    const char* sql;
    const char* error_prefix;  // "" for success
  };
  // The order matters: the first case stores set number 1, which the UNIQUE case then repeats. The
  // two refused weights use number 2, so only the weight can be at fault; 999 is the highest
  // accepted value tried, and 999.5 fails.
  const Case cases[] = {
      {"INSERT INTO session_logs (session_id, exercise_id, exercise_name, set_number, weight_kg, "
       "reps) VALUES (1, 1, 'Bank', 1, 999, 5)",
       ""},
      {"INSERT INTO session_logs (session_id, exercise_id, exercise_name, set_number, weight_kg, "
       "reps) VALUES (1, 1, 'Bank', 2, 999.5, 5)",
       "CHECK constraint failed"},
      {"INSERT INTO session_logs (session_id, exercise_id, exercise_name, set_number, weight_kg, "
       "reps) VALUES (1, 1, 'Bank', 2, -1, 5)",
       "CHECK constraint failed"},
      {"INSERT INTO session_logs (session_id, exercise_id, exercise_name, set_number, weight_kg, "
       "reps) VALUES (1, 1, 'Bank', 1, 50, 5)",
       "UNIQUE constraint failed"},
      {"INSERT INTO session_logs (session_id, exercise_id, exercise_name, set_number, weight_kg, "
       "reps) VALUES (1, 99, 'X', 1, 50, 5)",
       "FOREIGN KEY constraint failed"},
      {"INSERT INTO exercises (name, muscle_group) VALUES ('X', 'Brust')",
       "CHECK constraint failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto conn = pool_->Acquire();
    Status s = sqlite::ExecScript(conn->get(), c.sql);
    if (*c.error_prefix == '\0') {
      EXPECT_TRUE(s) << s.error().Text();
    } else {
      ASSERT_FALSE(s);
      // Only the start is compared, as SQLite adds the constraint's details after it.
      EXPECT_TRUE(s.error().Text().starts_with(c.error_prefix)) << s.error().Text();
    }
  }
  // Keys are not reused after the highest row is deleted.
  Exec(
      "DELETE FROM session_logs WHERE id = 1;"
      "INSERT INTO session_logs (session_id, exercise_id, exercise_name, set_number, weight_kg, "
      "reps) VALUES (1, 1, 'Bank', 1, 50, 5);");
  auto conn = pool_->Acquire();
  // Only the first case stored a log, with id 1, and it was just deleted. A reused key would give
  // 1 again.
  EXPECT_EQ(sqlite::OneInt(conn->get(), "SELECT MAX(id) FROM session_logs"), 2);
}

}  // namespace
}  // namespace ferlavo::migrate
