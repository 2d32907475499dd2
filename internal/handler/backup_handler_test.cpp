/*
 * Sends backup requests through the API and checks the file sent, the files left on disk, the
 * waiting of a second request and the line logged on failure; it then checks how a damaged
 * database is reported. A backup's body is a file and no string, so FileContent reads it piece by
 * piece. That file also holds the turn for the next backup, so the lifetime of a ResponseWriter
 * matters in these tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/handler/handler.h"
#include "internal/handler/test_api.h"

namespace ferlavo::handler {
namespace {

// The body of an answer, read from its file.
std::string FileContent(const http::ResponseWriter& w) {
  const http::FileBody* file = w.file();
  if (file == nullptr) return "";
  std::string all, piece;
  // The position advances by the size of the piece just read, so the loop ends only if each
  // successful read delivers at least one byte. A failed read gives up everything read so far, so
  // a partial copy is never taken for a whole one.
  for (uint64_t at = 0; at < file->size(); at += piece.size()) {
    if (!file->ReadPiece(at, piece)) return "";
    all += piece;
  }
  return all;
}

// The names in the database's directory that are none of the database's own files.
std::vector<std::string> Leftovers(const std::string& db_path) {
  std::vector<std::string> names;
  for (const auto& e :
       std::filesystem::directory_iterator(std::filesystem::path(db_path).parent_path())) {
    const std::string n = e.path().filename().string();
    // SQLite keeps its write-ahead log and shared memory in -wal and -shm beside the database, so
    // they are no leftovers. The directory is read in no fixed order: sort the result before
    // comparing more than one name.
    if (n != "ferlavo.db" && n != "ferlavo.db-wal" && n != "ferlavo.db-shm") names.push_back(n);
  }
  return names;
}

TEST(BackupAPITest, AnswersTheWholeDatabaseAsOneFile) {
  TestAPI api;
  ASSERT_EQ(
      api.Do("POST", "/api/v1/exercises", R"({"name":"Rudern","muscle_group":"ruecken"})").status(),
      201);
  auto w = api.Do("GET", "/api/v1/backup");
  ASSERT_EQ(w.status(), 200) << w.body();
  EXPECT_EQ(w.Header().Get("Content-Type"), "application/vnd.sqlite3");
  char today[16];
  // The local date, as the handler uses for the file name; a UTC date would differ for part of the
  // day.
  time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  ::strftime(today, sizeof today, "%Y-%m-%d", &local);
  EXPECT_EQ(w.Header().Get("Content-Disposition"),
            std::string("attachment; filename=\"ferlavo-") + today + ".db\"");
  ASSERT_NE(w.file(), nullptr);
  const std::string bytes = FileContent(w);
  // The header is 15 characters and a NUL. The length 16 is given because a string built from the
  // bare literal would stop before the NUL.
  ASSERT_TRUE(bytes.starts_with(std::string("SQLite format 3\0", 16)));
  EXPECT_EQ(bytes.size(), w.file()->size());
  // The copy has no name while it is being sent: it goes with its answer, however that ends.
  EXPECT_EQ(Leftovers(api.db().path()), std::vector<std::string>{});

  // Written only after the check for leftovers, since copy.db lies in the same directory and would
  // be counted as one.
  const auto file = std::filesystem::path(api.db().path()).parent_path() / "copy.db";
  {
    // The block closes the stream, so all bytes are in the file before SQLite opens it.
    std::ofstream out(file, std::ios::binary);
    out << bytes;
  }
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  // Declared before stmt and so destroyed after it: a statement has to be finalized before its
  // connection closes.
  sqlite::ConnPtr db(raw);
  auto stmt = sqlite::Statement::Prepare(raw, "SELECT name FROM exercises");
  ASSERT_TRUE(stmt && *stmt->Step());
  std::string name;
  ASSERT_TRUE(stmt->Scan(name));
  EXPECT_EQ(name, "Rudern");
}

// The turn moves into the answer's file and lives as long as the ResponseWriter that owns it. So
// first blocks the second request just by being in scope, and overwriting first gives the turn
// back.
TEST(BackupAPITest, OneAtATimeTheNextWaitsBrieflyThen503) {
  TestAPI api;
  auto first = api.Do("GET", "/api/v1/backup");
  ASSERT_EQ(first.status(), 200);
  // The first answer is still being sent: its file holds the turn.
  const auto start = std::chrono::steady_clock::now();
  auto second = api.Do("GET", "/api/v1/backup");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(second.status(), 503);
  EXPECT_EQ(second.Header().Get("Retry-After"), "5");
  EXPECT_EQ(second.body(),
            "{\"error\":\"Es wird gerade eine Sicherung erstellt. Bitte in einigen Sekunden "
            "erneut versuchen.\"}\n");
  // Refusal must not come before the full wait. There is no upper bound here, as a busy machine
  // may take longer.
  EXPECT_GE(waited, Handler::kBackupWait);
  // A turn that comes free while the next one waits is taken at once.
  std::thread done([&first] {
    // Must stay shorter than kBackupWait, so that the third request is already waiting when the
    // turn comes free and has not yet given up. A thread is needed because Do blocks this one.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first = http::ResponseWriter();
  });
  const auto again = std::chrono::steady_clock::now();
  auto third = api.Do("GET", "/api/v1/backup");
  // Joined before any check: an ASSERT that returned earlier would destroy a running thread
  // object, which ends the process.
  done.join();
  EXPECT_EQ(third.status(), 200);
  EXPECT_LT(std::chrono::steady_clock::now() - again, Handler::kBackupWait);
}

TEST(BackupAPITest, CopiesLeftByAnEndedProcessGoAtStart) {
  store::TestDB db;
  // The store is closed, the files are planted, and a new store is opened on the same path: the
  // cleaning is part of opening.
  ASSERT_TRUE(db.store().Close());
  // Six characters follow "-backup-" here, while "notes.txt" below has nine. That difference
  // decides which file goes and which stays; the journal goes with its copy.
  const std::string stale = db.path() + "-backup-Ab12Cd";
  std::ofstream(stale) << "half a copy";
  std::ofstream(stale + "-journal") << "its journal";
  std::ofstream(db.path() + "-backup-notes.txt") << "";  // not ours: the name is longer
  auto store = store::Store::New(db.path());
  ASSERT_TRUE(store) << store.error().Text();
  EXPECT_EQ(Leftovers(db.path()), std::vector<std::string>{"ferlavo.db-backup-notes.txt"});
  (void)(*store)->Close();
}

TEST(BackupAPITest, FailureIsA500WithItsCauseInTheLog) {
  TestAPI api;
  // A closed store makes the copy fail without any damage to the file.
  ASSERT_TRUE(api.store().Close());
  ::testing::internal::CaptureStderr();
  auto w = api.Do("GET", "/api/v1/backup");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(w.status(), 500);
  // The client gets the general message alone; the cause after the colon appears only in the log.
  EXPECT_EQ(w.body(), "{\"error\":\"Fehler beim Erstellen der Sicherung\"}\n");
  EXPECT_NE(log.find("Fehler beim Erstellen der Sicherung: Sicherung erstellen: "),
            std::string::npos)
      << log;
}

TEST(DamagedFileTest, ReadIsA500LoggedAsDamaged) {
  store::TestDB db;
  // Enough rows to spread the table over many pages.
  db.Exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
      "INSERT INTO exercises (name, muscle_group) SELECT 'Übung ' || i, 'brust' FROM n;");
  // Closed before the file is overwritten, so the reads below go through a new connection and meet
  // the damage on disk.
  ASSERT_TRUE(db.store().Close());
  {
    // Every page after the first garbled.
    std::fstream f(db.path(), std::ios::in | std::ios::out | std::ios::binary);
    // The first page holds SQLite's file header and the root of its schema. Left intact, it lets
    // the store open, and the damage shows only when the rows are read.
    f.seekp(4096);
    // The file keeps its size: of 81920 bytes, 77824 are replaced. It must be larger than 4096, or
    // the unsigned subtraction would wrap; the 2000 rows see to that.
    const std::string junk(std::filesystem::file_size(db.path()) - 4096, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  auto store = store::Store::New(db.path());
  ASSERT_TRUE(store) << store.error().Text();
  // Handler and router are put together by hand, because they have to run on the store opened over
  // the damaged file.
  Handler h = Handler::New(**store);
  http::Router router;
  h.RegisterRoutes(router);
  http::Request r;
  r.method = "GET";
  // All three forms are equal, as this path has neither a query nor escapes.
  r.target = r.path = r.raw_path = "/api/v1/exercises";
  http::ResponseWriter w;
  ::testing::internal::CaptureStderr();
  router.ServeHTTP(r, w);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(w.status(), 500);
  EXPECT_NE(log.find("Datenbank beschädigt: Fehler beim Laden der Übungen: "), std::string::npos)
      << log;
  EXPECT_NE(log.find("durch eine Sicherung ersetzen"), std::string::npos) << log;
  // One newline means that cause and advice for repair share a single log line.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  (void)(*store)->Close();
}

TEST(ServerErrorLineTest, NamesTheCauseAndADamagedFile) {
  const Error locked = Error::Wrap("Log erstellen", Error("database is locked"));
  // The kind is set on the inner error and the test passes the wrapped one, so the kind has to
  // survive Wrap for the damaged form to be chosen.
  const Error damaged = Error::Wrap(
      "Übung abfragen", Error::OfKind(ErrorKind::kCorrupt, "database disk image is malformed"));
  struct Case {
    const char* label;
    // A reference, so locked and damaged must outlive the table.
    const Error& cause;
    std::string want;
  };
  const Case cases[] = {
      {"lock", locked, "Fehler beim Loggen des Satzes: Log erstellen: database is locked"},
      {"damaged file", damaged,
       "Datenbank beschädigt: Fehler beim Loggen des Satzes: Übung abfragen: database disk "
       "image is malformed (Wiederherstellen: Server stoppen, ferlavo.db durch eine Sicherung "
       "ersetzen, ferlavo.db-wal und ferlavo.db-shm daneben entfernen, Server starten; README, "
       "„Backup and restore“)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ServerErrorLine("Fehler beim Loggen des Satzes", c.cause), c.want);
  }
}

}  // namespace
}  // namespace ferlavo::handler
