// The database floor: what one route costs in SQLite alone. Runs the route's own
// statements in a loop on N threads, each with one connection set up as the server sets up
// its connections, preparing every statement per call and releasing it after, as the
// store does. Rows are stepped and each column fetched by its storage class; nothing is
// converted or rendered, so the gap to the server is everything above the database. The
// logging insert goes through the access layer (sqlite::Statement), as the store's does, so
// it takes the layer's turn for writers like the server's.
//
//   bench_dbfloor --db FILE --scenario overview --threads 32 --seconds 5
//
// Prints "RESULT <calls/s> <p50 µs> <p99 µs> <errors> <calls>" (the same line the wrk
// scripts print). Settings the server does not make can be tried on top:
//   --cache-kib N   PRAGMA cache_size = -N on every connection
//   --mmap-mib N    PRAGMA mmap_size = N MiB on every connection
//   --shared-pool   borrow connections from one sqlite::Pool per call, as the server does,
//                   instead of one connection per thread
//   --raw-writes    step the insert straight on SQLite, without the access layer's turn
//                   for writers (sqlite::WriterMutex): only SQLite's busy back-off
//   --whole-lock    one process mutex held over the whole logging call (all four statements)
//   --autocheckpoint N   PRAGMA wal_autocheckpoint = N pages (SQLite's default: 1000)
//   --busy-fine     a busy handler that retries every 20-100 µs for up to 5 s, in place
//                   of busy_timeout's sleeps of 1, 2, 5, 10, ... 100 ms
//   --index COLS    first add an index on session_logs(COLS), e.g. "exercise_id, logged_at"
//                   (changes the file; for trying what a new migration would give)
//
// The logging scenario inserts into open sessions, one per thread: those of
// --log-sessions, or, without it, as many as there are threads, opened here with the
// server's own insert. Its exercises are --log-exercises, or else the catalogue's first 8.

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/flags.h"
#include "platform/sqlite/sqlite.h"

namespace {

using namespace ferlavo;
using Clock = std::chrono::steady_clock;

// The statements of the routes, as the store runs them.
constexpr const char* kListExercises =
    "SELECT id, name, description, muscle_group, weight_step_kg, created_at, updated_at FROM "
    "exercises WHERE deleted_at IS NULL AND (muscle_group = ? OR ? = '') AND (name LIKE '%' || "
    "? || '%' OR ? = '') ORDER BY name";
constexpr const char* kListSets =
    "SELECT id, name, created_at FROM training_sets WHERE deleted_at IS NULL ORDER BY name";
constexpr const char* kSetExercises =
    "SELECT e.id, e.name, e.description, e.muscle_group, e.weight_step_kg, e.created_at, "
    "e.updated_at FROM exercises e JOIN set_exercises se ON se.exercise_id = e.id WHERE "
    "se.set_id = ? ORDER BY se.position";
constexpr const char* kListSessions =
    "SELECT s.id, s.set_id, ts.name, s.started_at, s.ended_at, s.note FROM sessions s JOIN "
    "training_sets ts ON ts.id = s.set_id ORDER BY s.started_at DESC LIMIT ? OFFSET ?";
constexpr const char* kGetSession =
    "SELECT s.id, s.set_id, ts.name, s.started_at, s.ended_at, s.note FROM sessions s JOIN "
    "training_sets ts ON ts.id = s.set_id WHERE s.id = ?";
constexpr const char* kSessionLogs =
    "SELECT id, session_id, exercise_id, exercise_name, set_number, weight_kg, reps, note, "
    "logged_at FROM session_logs WHERE session_id = ? ORDER BY exercise_id, set_number";
constexpr const char* kHistory =
    "SELECT id, session_id, exercise_id, exercise_name, set_number, weight_kg, reps, note, "
    "logged_at FROM session_logs WHERE exercise_id = ? ORDER BY logged_at DESC LIMIT ?";
constexpr const char* kLastLog =
    "SELECT weight_kg, reps FROM session_logs WHERE exercise_id = ? ORDER BY logged_at DESC "
    "LIMIT 1";
constexpr const char* kTotals =
    "SELECT (SELECT COUNT(*) FROM sessions WHERE ended_at IS NOT NULL), (SELECT "
    "COALESCE(SUM(weight_kg * reps), 0) FROM session_logs), (SELECT COUNT(*) FROM sessions "
    "WHERE ended_at IS NOT NULL AND started_at >= date('now', '-7 days'))";
constexpr const char* kPerExercise =
    "SELECT sl.exercise_id, sl.exercise_name, MAX(sl.weight_kg) as max_weight_kg, "
    "SUM(sl.weight_kg * sl.reps) as total_volume_kg, COUNT(*) as total_sets, "
    "MAX(sl.logged_at) as last_trained FROM session_logs sl GROUP BY sl.exercise_id ORDER BY "
    "last_trained DESC";
constexpr const char* kCheckSessionOpen = "SELECT ended_at FROM sessions WHERE id = ?";
constexpr const char* kExerciseName =
    "SELECT name FROM exercises WHERE id = ? AND deleted_at IS NULL";
constexpr const char* kInsertLog =
    "INSERT INTO session_logs (session_id, exercise_id, exercise_name, set_number, weight_kg, "
    "reps, note) VALUES (?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertSession = "INSERT INTO sessions (set_id) VALUES (?)";
constexpr const char* kGetLog =
    "SELECT id, session_id, exercise_id, exercise_name, set_number, weight_kg, reps, note, "
    "logged_at FROM session_logs WHERE id = ?";

struct Options {
  std::string db;
  std::string scenario;
  int threads = 1;
  double seconds = 5;
  int64_t exercise = 1;
  int64_t session = 1;
  std::string query = "bank";
  std::vector<int64_t> log_sessions;
  std::vector<int64_t> log_exercises;
  int64_t set_base = 1;
  std::optional<int64_t> cache_kib;
  std::optional<int64_t> mmap_mib;
  std::optional<int64_t> autocheckpoint;
  bool busy_fine = false;
  bool shared_pool = false;
  bool raw_writes = false;
  bool whole_lock = false;
  std::string index;
};

std::vector<int64_t> Ids(const char* text) {
  std::vector<int64_t> ids;
  std::istringstream in(text);
  for (int64_t id; in >> id;) ids.push_back(id);
  return ids;
}

// The flags that read into `o`, in the usage line's order.
std::vector<bench::Flag> Flags(Options& o) {
  using bench::Flag;
  auto ids = [](std::vector<int64_t>& to) { return [&to](const char* v) { to = Ids(v); }; };
  return {
      Flag::Text("--db", "FILE", o.db).Required(),
      Flag::Text("--scenario",
                 "exercises|search|sets|sessions|session|history|lastlog|overview|log", o.scenario)
          .Required(),
      Flag::Number("--threads", "N", o.threads),
      Flag::Number("--seconds", "S", o.seconds),
      Flag::Number("--exercise", "ID", o.exercise),
      Flag::Number("--session", "ID", o.session),
      Flag::Text("--query", "TEXT", o.query),
      {"--log-sessions", "\"ID ...\"", ids(o.log_sessions)},
      {"--log-exercises", "\"ID ...\"", ids(o.log_exercises)},
      Flag::Number("--set-base", "N", o.set_base),
      Flag::Number("--cache-kib", "N", o.cache_kib),
      Flag::Number("--mmap-mib", "N", o.mmap_mib),
      Flag::Number("--autocheckpoint", "N", o.autocheckpoint),
      Flag::Switch("--busy-fine", o.busy_fine),
      Flag::Switch("--shared-pool", o.shared_pool),
      Flag::Switch("--raw-writes", o.raw_writes),
      Flag::Switch("--whole-lock", o.whole_lock),
      Flag::Text("--index", "COLS", o.index),
  };
}

[[noreturn]] void Usage(const std::string& why) {
  Options shown;  // only the table's names are wanted here
  std::fprintf(stderr, "bench_dbfloor: %s\n%s\n", why.c_str(),
               bench::UsageLine("bench_dbfloor", Flags(shown)).c_str());
  std::exit(2);
}

Options ParseArgs(int argc, char** argv) {
  Options o;
  if (std::optional<std::string> fault =
          bench::ReadFlags(argc, argv, Flags(o), "the database floor of one route")) {
    Usage(*fault);
  }
  if (o.db.empty() || o.scenario.empty()) Usage("--db and --scenario are required");
  if (o.threads < 1 || o.seconds <= 0) Usage("--threads and --seconds must be positive");
  return o;
}

// Sinks the fetched values so that the compiler keeps the fetches; counts the rows.
std::atomic<uint64_t> g_sink{0};
std::atomic<uint64_t> g_rows{0};

// The first failure's message, for the report.
std::mutex g_error_mutex;
std::string g_first_error;

void NoteError(sqlite3* db) {
  std::lock_guard<std::mutex> lock(g_error_mutex);
  if (g_first_error.empty()) g_first_error = sqlite3_errmsg(db);
}

bool Failed(const Error& e) {
  std::lock_guard<std::mutex> lock(g_error_mutex);
  if (g_first_error.empty()) g_first_error = e.Text();
  return false;
}

// One call's statement: prepared here, finalized when it goes out of scope.
class Call {
 public:
  Call(sqlite3* db, const char* sql) : db_(db) {
    ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK;
    if (!ok_) NoteError(db);
  }
  ~Call() { sqlite3_finalize(stmt_); }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  Call& Int(int i, int64_t v) {
    ok_ = ok_ && sqlite3_bind_int64(stmt_, i, v) == SQLITE_OK;
    return *this;
  }
  Call& Real(int i, double v) {
    ok_ = ok_ && sqlite3_bind_double(stmt_, i, v) == SQLITE_OK;
    return *this;
  }
  Call& Text(int i, std::string_view v) {
    ok_ = ok_ && sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) ==
                     SQLITE_OK;
    return *this;
  }

  // Steps through every row, fetching each column; `first` gets column 0 of each row as
  // an integer, `text` the text of column 0 of the last row.
  bool Rows(std::vector<int64_t>* first = nullptr, std::string* text = nullptr) {
    if (!ok_) return false;
    uint64_t sink = 0;
    while (true) {
      int rc = sqlite3_step(stmt_);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        NoteError(db_);
        return false;
      }
      ++rows_;
      const int n = sqlite3_column_count(stmt_);
      for (int c = 0; c < n; ++c) {
        switch (sqlite3_column_type(stmt_, c)) {
          case SQLITE_INTEGER:
            sink += static_cast<uint64_t>(sqlite3_column_int64(stmt_, c));
            break;
          case SQLITE_FLOAT:
            sink += static_cast<uint64_t>(sqlite3_column_double(stmt_, c));
            break;
          case SQLITE_TEXT:
            sqlite3_column_text(stmt_, c);
            sink += static_cast<uint64_t>(sqlite3_column_bytes(stmt_, c));
            break;
          default:
            break;
        }
      }
      if (first != nullptr) first->push_back(sqlite3_column_int64(stmt_, 0));
      if (text != nullptr) {
        text->assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, 0)),
                     sqlite3_column_bytes(stmt_, 0));
      }
    }
    g_sink.fetch_add(sink, std::memory_order_relaxed);
    g_rows.fetch_add(static_cast<uint64_t>(rows_), std::memory_order_relaxed);
    return true;
  }
  int64_t rows() const { return rows_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
  int64_t rows_ = 0;
};

// Per thread: which session and exercise it logs into and the next set number. Threads
// never share a session, and every run starts at its own base, so numbers never collide.
struct LogCursor {
  int64_t session = 0;
  int64_t exercise = 0;
  int64_t next_set = 1;
};

// For --whole-lock: logging calls take turns in the process as a whole.
std::mutex g_write_mutex;

bool RunOnce(sqlite3* db, const Options& o, LogCursor& cursor) {
  const std::string& s = o.scenario;
  if (s == "exercises" || s == "search") {
    // The empty filter is the empty TEXT, as the server binds it, never NULL.
    std::string_view q = s == "search" ? std::string_view(o.query) : std::string_view("");
    return Call(db, kListExercises).Text(1, "").Text(2, "").Text(3, q).Text(4, q).Rows();
  }
  if (s == "sets") {
    std::vector<int64_t> ids;
    if (!Call(db, kListSets).Rows(&ids)) return false;
    for (int64_t id : ids) {
      if (!Call(db, kSetExercises).Int(1, id).Rows()) return false;
    }
    return true;
  }
  if (s == "sessions") return Call(db, kListSessions).Int(1, 20).Int(2, 0).Rows();
  if (s == "session") {
    Call head(db, kGetSession);
    if (!head.Int(1, o.session).Rows() || head.rows() != 1) return false;
    return Call(db, kSessionLogs).Int(1, o.session).Rows();
  }
  if (s == "history") return Call(db, kHistory).Int(1, o.exercise).Int(2, 30).Rows();
  if (s == "lastlog") return Call(db, kLastLog).Int(1, o.exercise).Rows();
  if (s == "overview") {
    return Call(db, kTotals).Rows() && Call(db, kPerExercise).Rows();
  }
  if (s == "log") {
    std::unique_lock<std::mutex> whole(g_write_mutex, std::defer_lock);
    if (o.whole_lock) whole.lock();
    {
      Call check(db, kCheckSessionOpen);
      if (!check.Int(1, cursor.session).Rows() || check.rows() != 1) return false;
    }
    std::string exercise_name;
    {
      Call name(db, kExerciseName);
      if (!name.Int(1, cursor.exercise).Rows(nullptr, &exercise_name) || name.rows() != 1) {
        return false;
      }
    }
    const int64_t set_number = cursor.next_set++;
    if (o.raw_writes) {
      Call insert(db, kInsertLog);
      insert.Int(1, cursor.session)
          .Int(2, cursor.exercise)
          .Text(3, exercise_name)
          .Int(4, set_number)
          .Real(5, 82.5)
          .Int(6, 8)
          .Text(7, "");
      if (!insert.Rows()) return false;
    } else {
      auto insert = sqlite::Statement::Prepare(db, kInsertLog);
      if (!insert) return Failed(insert.error());
      if (Status b = insert->Bind(cursor.session, cursor.exercise, exercise_name, set_number, 82.5,
                                  int64_t{8}, std::string_view(""));
          !b) {
        return Failed(b.error());
      }
      if (Status e = insert->Exec(); !e) return Failed(e.error());
    }
    const int64_t id = sqlite3_last_insert_rowid(db);
    Call back(db, kGetLog);
    return back.Int(1, id).Rows() && back.rows() == 1;
  }
  Usage("unknown scenario " + s);
}

// Retries a locked database every few tens of microseconds until 5 s have passed.
int FineBusyHandler(void*, int count) {
  static constexpr int kMaxMicros = 5'000'000;
  const int step = count < 10 ? 20 : 100;
  const int64_t waited = count < 10 ? 20LL * count : 200 + 100LL * (count - 10);
  if (waited >= kMaxMicros) return 0;
  std::this_thread::sleep_for(std::chrono::microseconds(step));
  return 1;
}

bool ApplyExtraSettings(sqlite3* db, const Options& o) {
  auto exec = [db](const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  };
  if (o.busy_fine && sqlite3_busy_handler(db, FineBusyHandler, nullptr) != SQLITE_OK) {
    return false;
  }
  if (o.autocheckpoint &&
      !exec("PRAGMA wal_autocheckpoint = " + std::to_string(*o.autocheckpoint))) {
    return false;
  }
  if (o.cache_kib && !exec("PRAGMA cache_size = -" + std::to_string(*o.cache_kib))) return false;
  if (o.mmap_mib && !exec("PRAGMA mmap_size = " + std::to_string(*o.mmap_mib << 20))) {
    return false;
  }
  return true;
}

// Adds the index asked for, and open sessions and exercises for logging when not given.
bool Prepare(sqlite3* db, Options& o) {
  if (!o.index.empty()) {
    std::string name = "bench_idx";
    for (char c : o.index) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    const std::string sql =
        "CREATE INDEX IF NOT EXISTS " + name + " ON session_logs(" + o.index + ")";
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      NoteError(db);
      return false;
    }
  }
  if (o.scenario != "log") return true;
  if (o.log_exercises.empty()) {
    Call live(db, "SELECT id FROM exercises WHERE deleted_at IS NULL ORDER BY id LIMIT 8");
    if (!live.Rows(&o.log_exercises) || o.log_exercises.empty()) return false;
  }
  if (o.log_sessions.empty()) {
    std::vector<int64_t> sets;
    Call set(db, "SELECT id FROM training_sets WHERE deleted_at IS NULL ORDER BY id LIMIT 1");
    if (!set.Rows(&sets) || sets.empty()) return false;
    for (int t = 0; t < o.threads; ++t) {
      Call open(db, kInsertSession);
      if (!open.Int(1, sets[0]).Rows()) return false;
      o.log_sessions.push_back(sqlite3_last_insert_rowid(db));
    }
  }
  return true;
}

struct ThreadResult {
  std::vector<uint64_t> ns;  // per call
  int64_t errors = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options o = ParseArgs(argc, argv);

  if (!o.index.empty() ||
      (o.scenario == "log" && (o.log_sessions.empty() || o.log_exercises.empty()))) {
    auto conn = sqlite::OpenConnection(o.db);
    if (!conn) Usage(conn.error().Text());
    if (!Prepare(conn->get(), o)) Usage("preparing the database failed");
  }

  sqlite::Pool pool(o.db);  // used with --shared-pool only
  std::vector<ThreadResult> results(o.threads);
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<bool> failed_setup{false};
  Clock::time_point start, deadline;

  for (int t = 0; t < o.threads; ++t) {
    threads.emplace_back([&, t] {
      std::optional<sqlite::ConnPtr> own;
      if (!o.shared_pool) {
        auto conn = sqlite::OpenConnection(o.db);
        if (!conn || !ApplyExtraSettings(conn->get(), o)) {
          failed_setup = true;
        } else {
          own = std::move(*conn);
        }
      }
      LogCursor cursor;
      if (o.scenario == "log") {
        cursor.session = o.log_sessions[t % o.log_sessions.size()];
        cursor.exercise = o.log_exercises[(t / o.log_sessions.size()) % o.log_exercises.size()];
        cursor.next_set = o.set_base;
      }
      ThreadResult& r = results[t];
      r.ns.reserve(1 << 16);
      ready.fetch_add(1);
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      while (!failed_setup) {
        const Clock::time_point t0 = Clock::now();
        if (t0 >= deadline) break;
        bool ok;
        if (own) {
          ok = RunOnce(own->get(), o, cursor);
        } else {
          auto conn = pool.Acquire();
          ok = conn && ApplyExtraSettings(conn->get(), o) && RunOnce(conn->get(), o, cursor);
        }
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0);
        r.ns.push_back(static_cast<uint64_t>(ns.count()));
        if (!ok) ++r.errors;
      }
    });
  }
  while (ready.load() < o.threads) std::this_thread::yield();
  start = Clock::now();
  deadline =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
  go.store(true, std::memory_order_release);
  for (auto& th : threads) th.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed_setup) Usage("connection set-up failed");

  std::vector<uint64_t> all;
  int64_t errors = 0;
  for (auto& r : results) {
    all.insert(all.end(), r.ns.begin(), r.ns.end());
    errors += r.errors;
  }
  auto pct = [&all](double p) -> double {
    if (all.empty()) return 0;
    size_t k = static_cast<size_t>(p / 100.0 * static_cast<double>(all.size() - 1));
    std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k), all.end());
    return all[k] / 1000.0;
  };
  const double p50 = pct(50);
  const double p99 = pct(99);
  if (!g_first_error.empty()) {
    std::fprintf(stderr, "bench_dbfloor: %lld failed calls, the first: %s\n",
                 static_cast<long long>(errors), g_first_error.c_str());
  }
  if (!all.empty()) {
    std::fprintf(stderr, "bench_dbfloor: %s, %.1f rows per call\n", o.scenario.c_str(),
                 static_cast<double>(g_rows.load()) / static_cast<double>(all.size()));
  }
  std::printf("RESULT %.1f %.1f %.1f %lld %zu\n", static_cast<double>(all.size()) / elapsed, p50,
              p99, static_cast<long long>(errors), all.size());
  return 0;
}
