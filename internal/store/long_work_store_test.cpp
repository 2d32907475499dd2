// The store's long work at the stop and at start: a cancelled import writes nothing and a
// cancelled backup leaves no copy; the start-up check tells a whole file from a damaged one.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "internal/model/import.h"
#include "internal/store/store.h"
#include "internal/store/test_db.h"

namespace ferlavo::store {
namespace {

namespace fs = std::filesystem;

// Builds an import document with one exercise, one set and the given number of sessions, one log
// each, then reads and validates it. Each session starts on its own day of January 2024, so at
// most 31 sessions have a date that exists.
model::ValidImport Document(int sessions, const std::string& set = "Rücken") {
  std::string text =
      R"({"format":"ferlavo","version":1,"exercises":[{"name":"Zug","muscle_group":"ruecken"}],)"
      R"("sets":[{"name":")" +
      set + R"(","exercises":["Zug"]}],"sessions":[)";
  for (int i = 0; i < sessions; ++i) {
    // A comma precedes every session but the first, and days below 10 get a zero: i = 8 gives
    // 2024-01-09, i = 9 gives 2024-01-10.
    text += std::string(i ? "," : "") + R"({"set_name":")" + set + R"(","started_at":"2024-01-)" +
            (i < 9 ? "0" : "") + std::to_string(i + 1) +
            R"(T10:00:00Z","logs":[{"exercise_name":"Zug","set_number":1,"weight_kg":20,)"
            R"("reps":8,"logged_at":"2024-01-01T10:05:00Z"}]})";
  }
  auto doc = model::ImportDocument::Read(text + "]}");
  EXPECT_TRUE(doc) << doc.error().Text();
  auto valid = std::move(*doc).Validate();
  EXPECT_TRUE(valid) << valid.error().Text();
  return std::move(*valid);
}

// Counts the entries beside the database whose names hold "-backup-" anywhere, so a copy with a
// further suffix counts too.
size_t Leftovers(const std::string& db_path) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(fs::path(db_path).parent_path())) {
    n += e.path().filename().string().find("-backup-") != std::string::npos;
  }
  return n;
}

TEST(LongWorkStoreTest, ACancelledStoreImportsAndBacksUpNothing) {
  TestDB db;
  // Done before the cancel: it shows that such a document is accepted and leaves three sessions as
  // the baseline for the counts below.
  auto done = db.store().Import(Document(3));
  ASSERT_TRUE(done) << done.error().Text();
  EXPECT_EQ(done->SessionIDs, (std::vector<int64_t>{1, 2, 3}));

  db.store().Cancel();
  // The set name is new, so a set row that survived the rollback would turn the list of names
  // below into two.
  auto cancelled = db.store().Import(Document(20, "Zug-Tag"));
  ASSERT_FALSE(cancelled);
  EXPECT_NE(cancelled.error().Text().find("Import abgebrochen"), std::string::npos)
      << cancelled.error().Text();
  // Its new set was written before the first session: rolled back as well.
  EXPECT_EQ(db.QueryText("SELECT count(*) FROM sessions"), "3");
  EXPECT_EQ(db.QueryText("SELECT group_concat(name) FROM training_sets"), "Rücken");
  auto backup = db.store().Backup();
  ASSERT_FALSE(backup);
  EXPECT_EQ(backup.error().Text(), "Sicherung erstellen: interrupted");
  EXPECT_EQ(Leftovers(db.path()), 0u);
  // Short operations go on.
  EXPECT_EQ(db.QueryText("SELECT count(*) FROM session_logs"), "3");
}

TEST(LongWorkStoreTest, QuickCheckTellsAWholeFileFromADamagedOne) {
  TestDB db;
  // Each note is 200 hex digits, so the logs alone fill more than 600,000 bytes and the cut below
  // removes only a small tail.
  db.Exec(
      "INSERT INTO exercises (name, muscle_group) VALUES ('Zug', 'ruecken');"
      "INSERT INTO training_sets (name) VALUES ('Rücken');"
      "INSERT INTO sessions (set_id) VALUES (1);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO session_logs (session_id, exercise_id, exercise_name, set_number, weight_kg, "
      "reps, note) SELECT 1, 1, 'Zug', i, 20, 8, hex(randomblob(100)) FROM n;");
  EXPECT_TRUE(db.store().QuickCheck());
  ASSERT_TRUE(db.store().Close());
  fs::resize_file(db.path(), fs::file_size(db.path()) - 1000);
  // Opening the cut file still succeeds; it is the check that has to report the damage.
  auto cut = Store::New(db.path());
  ASSERT_TRUE(cut) << cut.error().Text();
  Status s = (*cut)->QuickCheck();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(ErrorKind::kCorrupt)) << s.error().Text();
  EXPECT_TRUE(s.error().Text().starts_with("Datenbank prüfen: ")) << s.error().Text();
  (void)(*cut)->Close();
}

}  // namespace
}  // namespace ferlavo::store
