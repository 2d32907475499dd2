// Makes a realistic database for the benchmarks: the real migrations, then a catalogue of
// German exercises over the nine muscle groups, training sets of 4 to 8 exercises and ended
// sessions of about 20 logged sets each, spread over the two years before now.
//
//   bench_datagen --logs 100000 --out build/bench-data/100k.db
//
// Writes OUT and OUT.meta, a shell-readable list of ids the load scripts aim at. Everything
// is filled in one transaction with statements prepared once; the random source has a
// fixed seed, so the same count gives the same data (apart from the dates, which follow
// the clock).

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/flags.h"
#include "internal/migrate/migrate.h"
#include "platform/embed/fs.h"
#include "platform/sqlite/sqlite.h"

namespace {

using namespace ferlavo;

// One catalogue row. The fields are filled by position in kExercises, so their order here must
// match the order of the values there.
struct ExerciseSeed {
  const char* name;
  // Compared by content with the group names in Sets(); a spelling that differs in one letter
  // takes the exercise out of every training set.
  const char* group;
  // Stored as weight_step_kg and also used as the grid for generated weights, so a logged weight
  // above zero is a multiple of it for loaded exercises.
  double step;
  // Zero marks a bodyweight exercise, which the log loop treats separately instead of scaling it.
  double start_kg;  // a typical working weight at the beginning of the two years
  const char* description;
};

// Nine muscle groups, several exercises each; names as a German gym would write them.
constexpr ExerciseSeed kExercises[] = {
    {"Bankdrücken", "brust", 2.5, 60, "Langhantel, flache Bank"},
    {"Schrägbankdrücken", "brust", 2.5, 50, "Bank auf 30 Grad"},
    {"Kurzhantel-Bankdrücken", "brust", 2, 22, ""},
    {"Butterfly", "brust", 2.5, 35, "Maschine"},
    {"Kabelzug-Crossover", "brust", 1.25, 15, ""},
    {"Liegestütze", "brust", 1, 0, "Körpergewicht"},
    {"Klimmzüge", "ruecken", 1.25, 0, "Obergriff, schulterbreit"},
    {"Latziehen", "ruecken", 2.5, 55, ""},
    {"Rudern am Kabel", "ruecken", 2.5, 50, "enger Griff"},
    {"Langhantelrudern", "ruecken", 2.5, 55, ""},
    {"Kreuzheben", "ruecken", 5, 90, "konventionell"},
    {"Einarmiges Kurzhantelrudern", "ruecken", 2, 26, ""},
    {"Schulterdrücken", "schultern", 2.5, 40, "Langhantel, stehend"},
    {"Seitheben", "schultern", 1, 8, ""},
    {"Frontheben", "schultern", 1, 8, ""},
    {"Face Pulls", "schultern", 1.25, 20, "Seil am Kabelzug"},
    {"Arnold-Press", "schultern", 2, 14, ""},
    {"Aufrechtes Rudern", "schultern", 2.5, 30, ""},
    {"Langhantel-Curls", "bizeps", 2.5, 30, ""},
    {"Kurzhantel-Curls", "bizeps", 1, 12, "abwechselnd"},
    {"Hammer-Curls", "bizeps", 1, 14, ""},
    {"Konzentrationscurls", "bizeps", 1, 10, ""},
    {"Scott-Curls", "bizeps", 2.5, 25, "Maschine"},
    {"Trizepsdrücken am Kabel", "trizeps", 1.25, 25, "Seil"},
    {"French Press", "trizeps", 2.5, 25, "SZ-Stange"},
    {"Dips", "trizeps", 1.25, 0, "Barren"},
    {"Enges Bankdrücken", "trizeps", 2.5, 50, ""},
    {"Trizeps-Kickbacks", "trizeps", 1, 8, ""},
    {"Kniebeugen", "beine", 2.5, 80, "High Bar"},
    {"Beinpresse", "beine", 5, 140, "45 Grad"},
    {"Ausfallschritte", "beine", 2, 16, "Kurzhanteln"},
    {"Beinstrecker", "beine", 2.5, 45, ""},
    {"Beinbeuger", "beine", 2.5, 40, "liegend"},
    {"Wadenheben", "beine", 5, 60, "stehend"},
    {"Rumänisches Kreuzheben", "beine", 2.5, 70, ""},
    {"Bulgarische Kniebeugen", "beine", 2, 14, ""},
    {"Crunches", "bauch", 1, 0, ""},
    {"Plank", "bauch", 1, 0, "Sekunden als Wiederholungen"},
    {"Beinheben hängend", "bauch", 1, 0, ""},
    {"Russian Twists", "bauch", 1, 8, ""},
    {"Kabel-Crunches", "bauch", 2.5, 35, ""},
    {"Kettlebell-Swings", "ganzkoerper", 4, 20, ""},
    {"Burpees", "ganzkoerper", 1, 0, ""},
    {"Thrusters", "ganzkoerper", 2.5, 30, ""},
    {"Umsetzen und Stoßen", "ganzkoerper", 2.5, 50, ""},
    {"Farmers Walk", "ganzkoerper", 2, 28, "je Hand"},
    {"Unterarmcurls", "sonstiges", 1, 20, ""},
    {"Nackenheben", "sonstiges", 2.5, 60, "Shrugs"},
    {"Seilspringen", "sonstiges", 1, 0, ""},
    {"Schulterrotation außen", "sonstiges", 0.5, 4, "Kabel, Reha"},
};
constexpr int kExerciseCount = sizeof kExercises / sizeof kExercises[0];

// A training set's name and the muscle groups it draws from. At least one exercise must match the
// groups, because the log loop takes a remainder by the number of members.
struct SetSeed {
  const char* name;
  std::vector<std::string_view> groups;
};

const std::vector<SetSeed>& Sets() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const std::vector<SetSeed> sets = {
      {"Push A", {"brust", "schultern", "trizeps"}},
      {"Pull A", {"ruecken", "bizeps", "sonstiges"}},
      {"Beine A", {"beine", "bauch"}},
      {"Push B", {"brust", "schultern", "trizeps"}},
      {"Pull B", {"ruecken", "bizeps"}},
      {"Beine B", {"beine", "bauch", "ganzkoerper"}},
      {"Oberkörper", {"brust", "ruecken", "schultern", "bizeps", "trizeps"}},
      {"Ganzkörper", {"ganzkoerper", "beine", "brust", "ruecken", "bauch"}},
      {"Arme & Bauch", {"bizeps", "trizeps", "bauch"}},
      {"Übergangswoche", {"sonstiges", "ganzkoerper", "schultern"}},
  };
  return sets;
}

// Eight of the 13 entries are empty, so about 62% of the logs carry no note. The log loop draws an
// index from 0 to 12; adding or removing an entry means changing that range too.
constexpr const char* kNotes[] = {"",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "sauber",
                                  "schwer",
                                  "leicht",
                                  "Form prüfen",
                                  "letzter Satz bis Versagen"};
// Drawn with an index from 0 to 7, which must follow the length of this table. Three of the eight
// entries are empty.
constexpr const char* kSessionNotes[] = {
    "", "", "", "gut", "müde", "Schulter zwickt", "neuer Rekord", "kurz, wenig Zeit"};

// "YYYY-MM-DD HH:MM:SS" in UTC, the form CURRENT_TIMESTAMP writes.
std::string Stamp(int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  // Fixed-width fields from the year down to the second make text order equal to time order, which
  // sorting by these columns relies on. The result is 19 characters and a terminator, well within
  // the buffer.
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Exits at once without unwinding main, so a failure between BEGIN and COMMIT leaves none of the
// generated rows in the database.
[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_datagen: %s\n", what.c_str());
  std::exit(1);
}

// Accepts the three codes that are not errors: OK from prepare and exec, DONE and ROW from a step.
// It must run before another call on the same connection, which could replace the message it
// prints.
void Check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    Die(std::string(what) + ": " + sqlite3_errmsg(db));
  }
}

// A statement prepared once and reused row after row; only the generator does that.
class Insert {
 public:
  Insert(sqlite3* db, const char* sql) : db_(db) {
    // The SQL text doubles as the error label, so a statement that does not fit the migrated
    // schema is shown in full.
    Check(db, sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr), sql);
  }
  ~Insert() { sqlite3_finalize(stmt_); }
  // Parameter numbers start at 1, as SQLite counts them. Each binder returns the object, so a row
  // is written as one chain ending in Run().
  Insert& Int(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Insert& Real(int i, double v) {
    sqlite3_bind_double(stmt_, i, v);
    return *this;
  }
  Insert& Text(int i, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the binding does not depend
    // on the caller's buffer. The explicit length means the view needs no terminator.
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Insert& Null(int i) {
    sqlite3_bind_null(stmt_, i);
    return *this;
  }
  // Executes the bound row, readies the statement for the next one and returns the new rowid. The
  // check comes first so that the message belongs to the step.
  int64_t Run() {
    Check(db_, sqlite3_step(stmt_), sqlite3_sql(stmt_));
    // A stepped statement must be reset before it accepts new bindings.
    sqlite3_reset(stmt_);
    // Reset keeps the old values. Clearing them makes a forgotten parameter NULL rather than a
    // silent copy from the previous row.
    sqlite3_clear_bindings(stmt_);
    return sqlite3_last_insert_rowid(db_);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Nearest multiple of the step, never below zero: 71.5 with step 2.5 is 28.6 steps, rounded to 29,
// which gives 72.5.
double RoundTo(double v, double step) { return std::max(0.0, std::round(v / step) * step); }

struct Options {
  int64_t logs = 100000;
  std::string out;
};

Options ParseArgs(int argc, char** argv) {
  Options o;
  // The flags write straight into the fields of o, so o has to exist before them and outlive the
  // parsing.
  const std::vector<bench::Flag> flags = {bench::Flag::Number("--logs", "N", o.logs).Required(),
                                          bench::Flag::Text("--out", "FILE", o.out).Required()};
  if (bench::ReadFlags(argc, argv, flags)) Die(bench::UsageLine("bench_datagen", flags));
  if (o.out.empty() || o.logs < 20) Die("usage: bench_datagen --logs N (>= 20) --out FILE");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt = ParseArgs(argc, argv);
  auto started = std::chrono::steady_clock::now();

  // A fresh file: the companions of an earlier one would be replayed into it.
  for (const char* suffix : {"", "-wal", "-shm", ".meta"}) {
    // A missing file only makes remove return false, so a first run passes; other failures throw.
    // The empty suffix stands for the database itself.
    std::filesystem::remove(opt.out + suffix);
  }

  sqlite::Pool pool(opt.out);
  // The tables must exist before any Insert is constructed, since preparing a statement already
  // checks its names.
  if (Status s = migrate::Run(pool, embed::MigrationsFS()); !s) Die(s.error().Text());
  auto conn = pool.Acquire();
  if (!conn) Die(conn.error().Text());
  // The borrowed connection stays held until main returns. The transaction and the last rowid both
  // belong to a connection, so all inserts must go through this one.
  sqlite3* db = conn->get();

  // Every random choice comes from this one sequence. An added, removed or reordered draw
  // therefore changes all the data after it, even with the same seed.
  std::mt19937_64 rng(20240501);
  auto uniform = [&rng](int lo, int hi) {  // inclusive
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };

  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const int64_t two_years = 2 * 365 * 86400;
  const int64_t begin = now - two_years;
  // One day before the first possible session, so that no session is older than the exercises and
  // sets it uses.
  const std::string catalogue_time = Stamp(begin - 86400);

  // Without an outer transaction each insert would commit by itself, which is far slower.
  Check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), "BEGIN");

  // Runs parallel to kExercises: entry i holds the database id of seed i. Later code goes through
  // it instead of assuming how ids are numbered.
  std::vector<int64_t> exercise_ids;
  {
    Insert ins(db,
               "INSERT INTO exercises (name, description, muscle_group, weight_step_kg, "
               "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)");
    for (const ExerciseSeed& e : kExercises) {
      exercise_ids.push_back(ins.Text(1, e.name)
                                 .Text(2, e.description)
                                 .Text(3, e.group)
                                 .Real(4, e.step)
                                 .Text(5, catalogue_time)
                                 .Text(6, catalogue_time)
                                 .Run());
    }
  }

  // Each training set draws 4 to 8 distinct exercises from its muscle groups.
  std::vector<std::vector<int>> set_members;  // indexes into kExercises
  // Runs parallel to set_members, so one index picks both a set's id and its exercises.
  std::vector<int64_t> set_ids;
  {
    Insert set_ins(db, "INSERT INTO training_sets (name, created_at, updated_at) VALUES (?, ?, ?)");
    Insert link(db, "INSERT INTO set_exercises (set_id, exercise_id, position) VALUES (?, ?, ?)");
    for (const SetSeed& s : Sets()) {
      std::vector<int> pool_idx;
      for (int i = 0; i < kExerciseCount; ++i) {
        if (std::find(s.groups.begin(), s.groups.end(), kExercises[i].group) != s.groups.end()) {
          pool_idx.push_back(i);
        }
      }
      // Shuffling and then cutting to length picks without repeats, and the shuffled order becomes
      // the order within the set.
      std::shuffle(pool_idx.begin(), pool_idx.end(), rng);
      // The smaller value guards against a pool with fewer exercises than drawn. The present
      // tables give at least 11 candidates per set, so the draw decides.
      int n = std::min<int>(uniform(4, 8), static_cast<int>(pool_idx.size()));
      pool_idx.resize(n);
      int64_t id = set_ins.Text(1, s.name).Text(2, catalogue_time).Text(3, catalogue_time).Run();
      for (int pos = 0; pos < n; ++pos) {
        link.Int(1, id).Int(2, exercise_ids[pool_idx[pos]]).Int(3, pos).Run();
      }
      set_ids.push_back(id);
      set_members.push_back(pool_idx);
    }
  }

  // Sessions of 18 to 22 logs until the count is reached, in time order, so that keys grow
  // with the start time as they do in use.
  const int64_t sessions = std::max<int64_t>(1, opt.logs / 20);
  // Length of each session's time slot in seconds. With 100000 logs there are 5000 sessions and a
  // slot is 63072000 / 5000 = 12614 seconds.
  const int64_t gap = two_years / sessions;
  int64_t logs_left = opt.logs;
  std::vector<int64_t> per_exercise(kExerciseCount, 0);
  int64_t probe_session = 0;  // a session from the middle with about 20 logs
  {
    Insert sess(db,
                "INSERT INTO sessions (set_id, started_at, ended_at, note) VALUES (?, ?, ?, ?)");
    Insert log(db,
               "INSERT INTO session_logs (session_id, exercise_id, exercise_name, set_number, "
               "weight_kg, reps, note, logged_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (int64_t i = 0; i < sessions; ++i) {
      const int set = uniform(0, static_cast<int>(set_ids.size()) - 1);
      const std::vector<int>& members = set_members[set];
      // The random shift is at most half a slot and at most three hours, so a session cannot start
      // after the next one. With a slot of 12614 seconds the shift is 0 to 6307.
      const int64_t start =
          begin + i * gap + uniform(0, static_cast<int>(std::min<int64_t>(gap / 2, 3600 * 3)));
      // The last session takes whatever is left, so the total matches the request exactly, and its
      // size can fall outside 18 to 22. With 45 logs there are two sessions: the first takes 18 to
      // 22, the second the other 23 to 27. The minimum keeps the remainder from going negative.
      int64_t count = i + 1 == sessions ? logs_left : std::min<int64_t>(logs_left, uniform(18, 22));
      logs_left -= count;
      const int64_t minutes = 10 + count * 3;
      const int64_t session_id = sess.Int(1, set_ids[set])
                                     .Text(2, Stamp(start))
                                     .Text(3, Stamp(start + minutes * 60))
                                     .Text(4, kSessionNotes[uniform(0, 7)])
                                     .Run();
      // The index sessions / 2 is always reached, even with a single session, where it is 0.
      if (i == sessions / 2) probe_session = session_id;

      // Progress over the two years: up to 30% heavier by the end.
      const double progress = 1.0 + 0.3 * static_cast<double>(i) / static_cast<double>(sessions);
      int64_t t = start + 120;
      std::vector<int> set_number(members.size(), 0);
      for (int64_t k = 0; k < count; ++k) {
        // Goes round the members in turn, so with 5 exercises and 20 logs each gets 4 sets,
        // numbered 1 to 4 by its own counter.
        const size_t m = static_cast<size_t>(k % static_cast<int64_t>(members.size()));
        const ExerciseSeed& e = kExercises[members[m]];
        // Bodyweight exercises get 10 kg extra one time in five, otherwise 0. Others vary by up to
        // two steps around the progressed weight: 60 kg at factor 1.15 is 69, one step of 2.5 up
        // is 71.5, stored as 72.5. The cap of 999 below is far off, as the heaviest seed stays
        // under 192.
        const double kg = e.start_kg == 0
                              ? (uniform(0, 4) == 0 ? 10 : 0)
                              : RoundTo(e.start_kg * progress + uniform(-2, 2) * e.step, e.step);
        log.Int(1, session_id)
            .Int(2, exercise_ids[members[m]])
            .Text(3, e.name)
            .Int(4, ++set_number[m])
            .Real(5, std::min(kg, 999.0))
            .Int(6, uniform(5, 12))
            .Text(7, kNotes[uniform(0, 12)])
            .Text(8, Stamp(t))
            .Run();
        per_exercise[members[m]]++;
        t += uniform(90, 240);
      }
    }
  }

  // Must come before the checkpoint, which cannot run inside an open write transaction.
  Check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "COMMIT");
  // Fold the write-ahead log into the file, so that the cached copy is one file.
  Check(db, sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
        "checkpoint");

  // The exercise with the most logs, so that its history is the longest one to read. On a tie the
  // earlier catalogue entry wins.
  const int hot = static_cast<int>(std::max_element(per_exercise.begin(), per_exercise.end()) -
                                   per_exercise.begin());
  std::ofstream meta(opt.out + ".meta");
  meta << "LOGS=" << opt.logs << "\n"
       << "SESSIONS=" << sessions << "\n"
       << "EXERCISES=" << kExerciseCount << "\n"
       << "SETS=" << set_ids.size() << "\n"
       << "SET_ID=" << set_ids.front() << "\n"
       << "SESSION_ID=" << probe_session << "\n"
       << "EXERCISE_ID=" << exercise_ids[hot] << "\n"
       << "EXERCISE_LOGS=" << per_exercise[hot] << "\n"
       << "SEARCH=bank\n";
  // The exercises a logging load spreads over (the catalogue's first ones).
  meta << "LOG_EXERCISES=\"";
  // Needs at least eight catalogue entries. The ids are separated by spaces inside quotes, so a
  // shell reads them as one value.
  for (int i = 0; i < 8; ++i) meta << (i ? " " : "") << exercise_ids[i];
  meta << "\"\n";
  // A stream that failed to open ignores the writes and stays failed, so one test at the end
  // covers that too.
  if (!meta) Die("cannot write " + opt.out + ".meta");

  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s: %lld logs in %lld sessions, %d exercises, %zu sets (%.1f s)\n", opt.out.c_str(),
              static_cast<long long>(opt.logs), static_cast<long long>(sessions), kExerciseCount,
              set_ids.size(), secs);
  return 0;
}
