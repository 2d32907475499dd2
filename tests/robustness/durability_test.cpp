// The database file as the one whole backup, against the real binary: after a stop signal,
// and after a kill once writes have been quiet for a moment, ferlavo.db copied alone (no
// -wal beside it) holds every acknowledged write; the backup download is a consistent file
// while clients write; and a lock held by another process fails each write within one busy
// time-out while reads go on.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/robustness/binary_fixture.h"
#include "tests/robustness/client.h"
#include "tests/robustness/db_check.h"
#include "tests/robustness/records.h"
#include "tests/robustness/server_process.h"

namespace ferlavo::robustness {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Runs the real server on a temporary directory, writes to it over HTTP and holds the answers
// against what the database file or the log says afterwards. Writes answered with 201 go into a
// map by log id, and that map is the yardstick for the rows found later. The stop tests end the
// process before they copy ferlavo.db, since the claim is about the main file with nothing beside
// it. The backup test compares the downloaded file with a snapshot of the map taken before the
// request. The lock tests depend on their order of steps: lock taken, writes sent, checks made,
// lock released.
class DurabilityTest : public BinaryTest {
 protected:
  // Returns void because ASSERT_TRUE needs that, and it leaves only this helper: after a failed
  // start the calling test records the failure and goes on to its next line.
  void StartServer() {
    std::string error;
    ASSERT_TRUE(server_.Start(dir_, &error)) << error;
  }

  // Splits the log at newlines; a last line without a newline still counts, and an empty log gives
  // no lines. Counts taken before and after a signal can therefore be compared directly.
  std::vector<std::string> LogLines() const {
    std::istringstream in(Log());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // ferlavo.db copied alone into a directory of its own, as a user would take it.
  std::string CopyFileAlone(const std::string& name) {
    const std::string to = dir_ + "/" + name;
    fs::create_directories(to);
    // copy_file throws when the target exists, so a name can be used once per directory. The
    // signal test reuses "copy" because each of its cases has a new dir_.
    fs::copy_file(dir_ + "/ferlavo.db", to + "/ferlavo.db");
    return to + "/ferlavo.db";
  }
};

// A training as a lifter logs it: catalogue, set, session, fifteen sets, the end with a
// note. Returns the acknowledged logs by id.
std::map<int64_t, LoggedSet> LogTraining(Client& c, int64_t* session) {
  std::vector<int64_t> exercises;
  for (const char* name : {"Kniebeuge", "Bankdrücken", "Kreuzheben"}) {
    exercises.push_back(CreateExercise(c, name, "beine"));
    EXPECT_NE(exercises.back(), 0) << name;
  }
  int64_t set = CreateSet(c, "Ganzkörper", exercises);
  EXPECT_NE(set, 0);
  *session = CreateSession(c, set);
  EXPECT_NE(*session, 0);
  std::map<int64_t, LoggedSet> acked;
  const std::string logs = "/api/v1/sessions/" + std::to_string(*session) + "/logs";
  // Every log differs from the others, so mixed-up rows would show. For i = 7 it is the second
  // exercise, set 3, 77.5 kg, 8 reps and "Satz 7". The weights are multiples of 2.5, which a
  // double holds exactly.
  for (int i = 0; i < 15; ++i) {
    LoggedSet s{exercises[i % 3], i / 3 + 1, 60.0 + i * 2.5, 5 + i % 4,
                "Satz " + std::to_string(i)};
    Response r = c.Do("POST", logs, s.Body());
    EXPECT_EQ(r.status, 201) << r.body;
    // Only an acknowledged log is expected later. Two answers with the same id would fall onto one
    // entry, which the caller's check for 15 entries would notice.
    if (r.status == 201) acked[IdOf(r)] = s;
  }
  Response end = c.Do("PUT", "/api/v1/sessions/" + std::to_string(*session) + "/end",
                      R"({"note":"gut gelaufen"})");
  EXPECT_EQ(end.status, 200) << end.body;
  return acked;
}

// Every acknowledged log with its values, and the ended session with its note.
void ExpectTrainingIn(const std::string& db_path, int64_t session,
                      const std::map<int64_t, LoggedSet>& acked) {
  Database db(db_path);
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(db.Integrity(), "ok");
  // The loop below finds missing or altered logs; this count finds surplus ones.
  EXPECT_EQ(db.One("SELECT COUNT(*) FROM session_logs"), std::to_string(acked.size()));
  for (const auto& [id, s] : acked) {
    auto rows = db.Rows(
        "SELECT exercise_id, set_number, weight_kg, reps, note FROM session_logs "
        "WHERE id = " +
        std::to_string(id));
    // Must be an ASSERT, because the lines below index rows[0].
    ASSERT_EQ(rows.size(), 1u) << "log " << id << " missing: " << Describe(s);
    EXPECT_EQ(rows[0][0], std::to_string(s.exercise_id));
    EXPECT_EQ(rows[0][1], std::to_string(s.set_number));
    // Compared as a number, since the text SQLite gives for a real need not match std::to_string,
    // which would write 77.500000 for 77.5.
    EXPECT_DOUBLE_EQ(std::stod(rows[0][2]), s.weight_kg);
    EXPECT_EQ(rows[0][3], std::to_string(s.reps));
    EXPECT_EQ(rows[0][4], s.note);
  }
  // The end is part of the condition, so a session that was never ended matches no row and one
  // query checks both the end and the note.
  EXPECT_EQ(db.One("SELECT note FROM sessions WHERE id = " + std::to_string(session) +
                   " AND ended_at IS NOT NULL"),
            "gut gelaufen");
}

TEST_F(DurabilityTest, FileAloneHoldsEveryAcknowledgedWrite) {
  struct Case {
    const char* label;
    int sig;
    milliseconds quiet_before;  // after the last write
  };
  // SIGTERM and SIGINT can be handled, so they come straight after the last write. SIGKILL cannot,
  // so whatever the main file needs must have reached it during the 1.5 s of quiet.
  const Case cases[] = {
      {"orderly stop", SIGTERM, milliseconds(0)},
      {"interrupt", SIGINT, milliseconds(0)},
      {"kill after a quiet moment", SIGKILL, milliseconds(1500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new directory per case keeps the row count at this case's 15 logs. The server of the case
    // before has already ended in Kill.
    RemoveDir(dir_);
    dir_ = MakeTempDir();
    StartServer();
    Client client;
    int64_t session = 0;
    auto acked = LogTraining(client, &session);
    ASSERT_EQ(acked.size(), 15u);
    std::this_thread::sleep_for(c.quiet_before);
    const size_t lines_before = LogLines().size();
    int status = server_.Kill(c.sig);
    // Even the orderly stop has to end as a death by the signal, not as a normal exit with a
    // status.
    ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
    EXPECT_EQ(WTERMSIG(status), c.sig);
    // A killed process gets no chance to remove its -wal and -shm files, so their absence is asked
    // only of the signals it can handle.
    if (c.sig != SIGKILL) {
      EXPECT_FALSE(fs::exists(dir_ + "/ferlavo.db-wal"));
      EXPECT_FALSE(fs::exists(dir_ + "/ferlavo.db-shm"));
      EXPECT_EQ(LogLines().size(), lines_before) << "a line was written at the stop";
    }
    ExpectTrainingIn(CopyFileAlone("copy"), session, acked);
    std::printf("durability: %s: %zu logs and the ended session in ferlavo.db alone (%ju bytes)\n",
                c.label, acked.size(), static_cast<uintmax_t>(fs::file_size(dir_ + "/ferlavo.db")));
  }
}

TEST_F(DurabilityTest, WriteUnderWayAtTheStopIsFinishedAndKept) {
  StartServer();
  Client setup;
  // A foreign lock keeps the write waiting until after the signal.
  const LockedTraining locked =
      TrainingBehindAForeignLock(setup, "Schulterdrücken", "schultern", "Oben");
  ASSERT_TRUE(locked.foreign);
  const Training& t = locked.t;
  // Runs on a thread of its own because the answer cannot come before the lock is released further
  // down.
  auto write = std::async(std::launch::async, [&] {
    Client c;
    return c.Do("POST", t.logs, LogBody(t.exercise, 1, 40, 10, "unter Last"));
  });
  // Gives the request time to reach the server and wait on the lock before the signal arrives.
  std::this_thread::sleep_for(milliseconds(500));
  // Kill hands back the wait status, so it returns only once the process has ended. Called on this
  // thread it would block the release that the pending write, and with it the stop, is waiting
  // for.
  auto stopped = std::async(std::launch::async, [&] { return server_.Kill(SIGTERM); });
  std::this_thread::sleep_for(milliseconds(1000));
  EXPECT_FALSE(PortAnswers()) << "still accepting after the signal";
  ASSERT_TRUE(locked.foreign->Release());

  Response r = write.get();
  EXPECT_EQ(r.status, 201) << r.body;
  int status = stopped.get();
  ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(fs::exists(dir_ + "/ferlavo.db-wal"));
  Database db(CopyFileAlone("copy"));
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(db.One("SELECT note FROM session_logs WHERE id = " + std::to_string(IdOf(r))),
            "unter Last");
}

TEST_F(DurabilityTest, BackupWhileClientsWrite) {
  StartServer();
  int64_t set = 0;
  std::vector<int64_t> exercises;
  {
    Client c;
    for (const char* name : {"Rudern", "Klimmzug"})
      exercises.push_back(CreateExercise(c, name, "ruecken"));
    set = CreateSet(c, "Zug", exercises);
    ASSERT_NE(set, 0);
  }
  constexpr int kWriters = 8;
  // Guards acked while the writers run; stop and failures are atomics and need no lock.
  std::mutex mu;
  std::map<int64_t, LoggedSet> acked;  // by log id, across all writers
  std::atomic<bool> stop{false};
  std::atomic<long> failures{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      Client c;
      // Each writer has its own session, so set numbers counted from 1 by different writers do not
      // meet in one session.
      int64_t session = CreateSession(c, set);
      if (session == 0) {
        ++failures;
        return;
      }
      const std::string path = "/api/v1/sessions/" + std::to_string(session) + "/logs";
      for (int64_t n = 1; !stop.load(); ++n) {
        LoggedSet s{exercises[n % 2], n, 20.0 + w, 8, "w" + std::to_string(w)};
        Response r = c.Do("POST", path, s.Body());
        if (r.status != 201) {
          ++failures;
          continue;
        }
        // Taken only after the answer is in, so the requests of the eight writers still overlap.
        std::lock_guard lock(mu);
        acked[IdOf(r)] = s;
      }
    });
  }
  std::this_thread::sleep_for(milliseconds(500));
  // Only writes acknowledged before the download must be in the backup. One acknowledged while it
  // runs may or may not be, so it is not checked.
  std::map<int64_t, LoggedSet> before;
  {
    std::lock_guard lock(mu);
    before = acked;
  }
  Client reader;
  const auto download_start = Clock::now();
  Response backup = reader.Do("GET", "/api/v1/backup");
  const auto download_ms =
      std::chrono::duration_cast<milliseconds>(Clock::now() - download_start).count();
  std::this_thread::sleep_for(milliseconds(200));  // writes go on after the download
  stop = true;
  for (auto& t : writers) t.join();

  EXPECT_EQ(failures.load(), 0);
  ASSERT_EQ(backup.status, 200);
  EXPECT_EQ(backup.Header("Content-Type"), "application/vnd.sqlite3");
  EXPECT_TRUE(backup.Header("Content-Disposition").starts_with("attachment; filename=\"ferlavo-"))
      << backup.Header("Content-Disposition");
  ASSERT_GT(before.size(), 0u);
  {
    std::lock_guard lock(mu);
    EXPECT_GT(acked.size(), before.size()) << "the writers did not go on beside the download";
  }
  const std::string path = dir_ + "/backup.db";
  {
    // The inner scope closes the stream, so all bytes are written out before SQLite opens the
    // file.
    std::ofstream out(path, std::ios::binary);
    out << backup.body;
  }
  Database db(path);
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(db.Integrity(), "ok");
  // A file in WAL mode would report "wal" here; "delete" shows the download is an ordinary
  // single-file database.
  EXPECT_EQ(db.One("PRAGMA journal_mode"), "delete");
  EXPECT_EQ(db.Violations(), std::vector<std::string>{});
  size_t missing = 0;
  for (const auto& [id, s] : before) {
    auto rows =
        db.Rows("SELECT set_number, note FROM session_logs WHERE id = " + std::to_string(id));
    // The size is tested first, so a missing row is counted without touching rows[0].
    if (rows.size() != 1 || rows[0][0] != std::to_string(s.set_number) || rows[0][1] != s.note) {
      ++missing;
    }
  }
  EXPECT_EQ(missing, 0u) << "of " << before.size() << " writes acknowledged before the download";
  std::printf(
      "durability: backup of %zu bytes in %jd ms beside %d writers; %zu writes "
      "acknowledged before it began, all in it; %zu acknowledged in all\n",
      backup.body.size(), static_cast<intmax_t>(download_ms), kWriters, before.size(),
      acked.size());
}

TEST_F(DurabilityTest, ForeignLockFailsEachWriteWithinOneTimeout) {
  StartServer();
  Client setup;
  const LockedTraining locked = TrainingBehindAForeignLock(setup, "Dips", "brust", "Drücken");
  ASSERT_TRUE(locked.foreign);

  // Sent together to show that the waits do not add up: served one after another, the fourth would
  // need four time-outs and break the 5.5 s limit below.
  std::vector<std::future<Timed>> writes = LogAtOnce(locked.t, 4);
  // Reads on fresh connections meanwhile, each on a connection of its own.
  std::this_thread::sleep_for(milliseconds(300));
  milliseconds slowest_read{0};
  for (int i = 0; i < 8; ++i) {
    Client c;
    const auto start = Clock::now();
    Response r = c.Do("GET", i % 2 ? "/api/v1/sessions/" + std::to_string(locked.t.session)
                                   : std::string("/api/v1/exercises"));
    EXPECT_EQ(r.status, 200) << r.body;
    slowest_read =
        std::max(slowest_read, std::chrono::duration_cast<milliseconds>(Clock::now() - start));
  }
  // Far below the writes' time-out, so a read that had queued behind the lock would stand out.
  EXPECT_LT(slowest_read.count(), 100);
  std::string took;
  for (auto& f : writes) {
    Timed o = f.get();
    EXPECT_EQ(o.status, 500);
    EXPECT_LT(o.took.count(), 5500);
    took += " " + std::to_string(o.took.count());
  }
  std::printf(
      "durability: foreign lock: writes answered 500 after%s ms; slowest of 8 reads "
      "%jd ms\n",
      took.c_str(), static_cast<intmax_t>(slowest_read.count()));
  // Shows that all four answers came while the lock was still meant to be held, so the 500s are
  // due to it.
  ASSERT_LT(Clock::now() - locked.foreign->taken_at(), std::chrono::seconds(8))
      << "the lock ended too early";
  // The release comes 8 s after the lock was taken, however fast the writes failed: if they are
  // done at 5.2 s, this waits another 2.8 s.
  std::this_thread::sleep_until(locked.foreign->taken_at() + std::chrono::seconds(8));
  ASSERT_TRUE(locked.foreign->Release());

  // The same session takes a write again once the lock is gone, so the failures left nothing
  // blocked.
  Response after = setup.Do("POST", locked.t.logs, LogBody(locked.t.exercise, 9, 50, 5, ""));
  EXPECT_EQ(after.status, 201) << after.body;
  // Each failed write left its cause in the log.
  int locked_lines = 0;
  for (const std::string& line : LogLines()) {
    if (line.find("Fehler beim Loggen des Satzes: ") != std::string::npos &&
        line.find("database is locked") != std::string::npos) {
      ++locked_lines;
    }
  }
  // Exactly one line per failed write: a cause logged twice fails as surely as one left out.
  EXPECT_EQ(locked_lines, 4);
}

}  // namespace
}  // namespace ferlavo::robustness
