// Random sequences of every write (the API's write routes, the import, writes of a second
// connection through the C API, a new UTC day) and, after each step, every kept answer
// compared byte for byte with the same read of a second server on the same file whose cache
// is emptied before each read.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "internal/handler/test_api.h"

namespace ferlavo::handler {
namespace {

// SQLite's clock (CURRENT_TIMESTAMP, date('now')) and the cache's day key, both moved by the
// test: a VFS that is the default one with another clock.
std::atomic<int64_t> g_now_ms{0};
// Static, because SQLite keeps the pointer it is given at registration and does not copy the
// struct.
sqlite3_vfs g_clock_vfs;
sqlite3_vfs* g_base_vfs = nullptr;

// The Unix epoch is Julian day 2440587.5; times 86,400,000 ms a day that gives this number. SQLite
// counts its time from Julian day 0.
constexpr int64_t kUnixEpochJulianMs = 210866760000000LL;

int FakeTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  *out = kUnixEpochJulianMs + g_now_ms.load();
  return SQLITE_OK;
}
// The same instant in days instead of milliseconds. SQLite uses the integer method where the VFS
// has one and this one otherwise, so both are replaced and cannot disagree.
int FakeTime(sqlite3_vfs*, double* out) {
  *out = static_cast<double>(kUnixEpochJulianMs + g_now_ms.load()) / 86400000.0;
  return SQLITE_OK;
}

// Makes the moved clock SQLite's default for as long as it lives. The copy keeps the file methods
// of the real VFS, so only the time differs. A connection takes its VFS when it is opened, so this
// object must exist before the first one.
struct FakeClock {
  FakeClock() {
    g_now_ms = 1767225600000LL;  // 2026-01-01 00:00 UTC
    g_base_vfs = sqlite3_vfs_find(nullptr);
    g_clock_vfs = *g_base_vfs;
    g_clock_vfs.zName = "ferlavo-test-clock";
    g_clock_vfs.xCurrentTime = FakeTime;
    g_clock_vfs.xCurrentTimeInt64 = FakeTimeInt64;
    // The 1 makes it the default, which is what a connection opened without a VFS name gets.
    sqlite3_vfs_register(&g_clock_vfs, 1);
  }
  // Makes the real VFS the default again, so that tests after this one see the real time. The
  // clock VFS stays registered, but no longer as the default.
  ~FakeClock() { sqlite3_vfs_register(g_base_vfs, 1); }
  // Whole days since 1970: the start value gives 1767225600000 / 86400000 = 20454, and the next
  // day 20455.
  static int64_t Day() { return g_now_ms.load() / 86400000; }
};

// The rows every run starts from: three exercises, two sets, nothing logged.
constexpr const char* kStart = R"sql(
  INSERT INTO exercises (id, name, muscle_group) VALUES
    (1, 'Bankdrücken', 'brust'), (2, 'Kniebeuge', 'beine'), (3, 'Rudern', 'ruecken');
  INSERT INTO training_sets (id, name) VALUES (1, 'Push'), (2, 'Pull');
  INSERT INTO set_exercises (set_id, exercise_id, position) VALUES (1, 1, 0), (1, 2, 1), (2, 3, 0);
)sql";

// Holds two servers on one database file, one that keeps its answers and one made to compute each
// anew, and a bare SQLite connection that writes past both. Step changes the data or the day
// through one of these ways, and Reads lists what to compare afterwards.
class ReadCacheProperty : public ::testing::Test {
 protected:
  void SetUp() override {
    api_ = std::make_unique<TestAPI>();
    // The day key must move with the time SQLite sees, or a clock step would change the answers
    // but not the key. The second store needs no such clock, since its cache is emptied before
    // each read.
    api_->store().cache().SetDayClock(&FakeClock::Day);
    api_->db().Exec(kStart);
    auto fresh = store::Store::New(api_->db().path());
    ASSERT_TRUE(fresh) << fresh.error().Text();
    fresh_store_ = std::move(*fresh);
    fresh_handler_ = std::make_unique<Handler>(Handler::New(*fresh_store_));
    fresh_handler_->RegisterRoutes(fresh_router_);
    // Opened without the create flag, so a wrong path fails here instead of giving a new, empty
    // database. The null VFS name picks the fake clock for this connection too.
    ASSERT_EQ(sqlite3_open_v2(api_->db().path().c_str(), &other_, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    // Waits up to five seconds for a lock one of the stores holds, instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(other_, 5000);
  }
  // Closes the connections while clock_ still exists, as members are destroyed only after
  // TearDown.
  void TearDown() override {
    sqlite3_close_v2(other_);
    fresh_handler_.reset();
    fresh_store_.reset();
    api_.reset();
  }

  http::ResponseWriter Fresh(const std::string& target) {
    fresh_store_->cache().InvalidateAll();
    http::Request r = MakeRequest("GET", target);
    http::ResponseWriter w;
    fresh_router_.ServeHTTP(r, w);
    return w;
  }

  // Every read the cache keeps, over the ids the steps use (and one past them).
  std::vector<std::string> Reads() const {
    std::vector<std::string> out = {"/api/v1/stats/overview", "/api/v1/sessions",
                                    "/api/v1/sessions?limit=2&offset=1"};
    // Exercises 4 and 5 do not exist at the start, so their answers without data are compared too,
    // until a step creates them.
    for (int e = 1; e <= 5; ++e) {
      std::string id = std::to_string(e);
      out.push_back("/api/v1/exercises/" + id + "/last-log");
      out.push_back("/api/v1/exercises/" + id + "/history");
      out.push_back("/api/v1/exercises/" + id + "/history?limit=2");
      out.push_back("/api/v1/stats/exercises/" + id + "/progress");
      out.push_back("/api/v1/stats/exercises/" + id + "/progress?from=2026-01-05");
    }
    // sessions_ + 1 asks for the id that the next started session is expected to get: an answer
    // kept from before must not survive its creation.
    for (int s = 1; s <= sessions_ + 1; ++s) out.push_back("/api/v1/sessions/" + std::to_string(s));
    return out;
  }

  // One random step; returns what it did, for the report of a failure.
  std::string Step(std::mt19937& rng) {
    // Both ends are included. The same seed repeats a run only with the same standard library, as
    // the standard does not fix how this distribution uses the generator.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::string ex = std::to_string(pick(1, 5));
    // Mostly the newest sessions, which are still open.
    std::string session = std::to_string(pick(std::max(1, sessions_ - 2), sessions_ + 1));
    std::string set = std::to_string(pick(1, 3));
    // Only 13 weights, 0 to 120 in tens, so that ties between sets come up often.
    std::string weight = std::to_string(pick(0, 12) * 10);
    // Includes 0, which sets no record, and 13, one beyond the rep-max table.
    std::string reps = std::to_string(pick(0, 13));
    std::string note = pick(0, 3) == 0 ? " Aufwärmsatz" : "";
    auto api = [&](const std::string& method, const std::string& target,
                   const std::string& body = "") {
      int status = api_->Do(method, target, body).status();
      // Counts the sessions started through this route; an import does not move the number.
      if (method == "POST" && target == "/api/v1/sessions" && status == 201) ++sessions_;
      return method + " " + target + " " + body + " -> " + std::to_string(status);
    };
    auto other = [&](const std::string& sql) {
      char* err = nullptr;
      // The result code goes into the report and is not checked: a refused write is a valid step
      // too, after which the kept answers must still be right.
      int rc = sqlite3_exec(other_, sql.c_str(), nullptr, nullptr, &err);
      std::string out = "other connection: " + sql + " -> " + std::to_string(rc);
      sqlite3_free(err);
      return out;
    };
    // Weighted: logging most, as a lifter does.
    static constexpr int kCase[] = {0, 0, 0, 0,  0,  0,  3,  3,  4,  5,  5, 6,
                                    7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    // 23 entries, six of them 0, so about one step in four logs a set.
    switch (kCase[pick(0, static_cast<int>(std::size(kCase)) - 1)]) {
      case 0:
        // Few set numbers and some ids that do not exist make refusals common, such as a set
        // number used twice.
        return api("POST", "/api/v1/sessions/" + session + "/logs",
                   R"({"exercise_id":)" + ex + R"(,"set_number":)" + std::to_string(pick(1, 6)) +
                       R"(,"weight_kg":)" + weight + R"(,"reps":)" + reps + R"(,"note":")" + note +
                       R"("})");
      case 3:
        return api("PUT", "/api/v1/sessions/" + session + "/logs/" + std::to_string(pick(1, 40)),
                   R"({"weight_kg":)" + weight + R"(,"note":")" + note + R"("})");
      case 4:
        return api("DELETE",
                   "/api/v1/sessions/" + session + "/logs/" + std::to_string(pick(1, 40)));
      case 5:
        return api("POST", "/api/v1/sessions", R"({"set_id":)" + set + "}");
      case 6:
        return api("PUT", "/api/v1/sessions/" + session + "/end", R"({"note":"gut"})");
      case 7:
        return api(
            "POST", "/api/v1/exercises",
            R"({"name":"Neu )" + std::to_string(pick(0, 999)) + R"(","muscle_group":"brust"})");
      case 8:
        return api("PUT", "/api/v1/exercises/" + ex,
                   R"({"name":"Umbenannt )" + std::to_string(pick(0, 999)) +
                       R"(","muscle_group":"beine"})");
      case 9:
        return api("DELETE", "/api/v1/exercises/" + ex);
      case 10:
        return api("PUT", "/api/v1/sets/" + set,
                   R"({"name":"Set )" + std::to_string(pick(0, 999)) + R"(","exercise_ids":[1]})");
      case 11:
        return pick(0, 1) ? api("POST", "/api/v1/sets",
                                R"({"name":"Set )" + std::to_string(pick(0, 999)) +
                                    R"(","exercise_ids":[2]})")
                          : api("DELETE", "/api/v1/sets/" + set);
      case 12:
        // Names an exercise and a set that exist from the start, and dates the session before the
        // clock's first day, so new rows appear in the past and not only at the end.
        return api(
            "POST", "/api/v1/import",
            R"({"format":"ferlavo","version":1,"exported_at":"2026-01-01T00:00:00Z",)"
            R"("exercises":[{"name":"Bankdrücken","muscle_group":"brust","description":"",)"
            R"("weight_step_kg":2.5,"deleted":false}],"sets":[],"sessions":[{"set_name":"Push",)"
            R"("started_at":"2025-12-)" +
                std::to_string(10 + pick(0, 19)) +
                R"(T10:00:00Z","ended_at":"2025-12-20T11:00:00Z","note":"","logs":[{)"
                R"("exercise_name":"Bankdrücken","set_number":1,"weight_kg":)" +
                weight + R"(,"reps":5,"note":"","logged_at":"2025-12-20T10:05:00Z"}]}]})");
      case 13:
        // Selecting from sessions inserts nothing when the id does not exist. Numbers from 50 up
        // stay clear of the 1 to 6 used by the route, and a session that has ended gets its row as
        // well.
        return other(
            "INSERT INTO session_logs (session_id, exercise_id, exercise_name, set_number, "
            "weight_kg, reps) SELECT id, " +
            ex + ", 'Fremd', " + std::to_string(pick(50, 99)) + ", " + weight + ", " + reps +
            " FROM sessions WHERE id = " + session);
      case 14:
        return other("UPDATE session_logs SET reps = " + reps +
                     " WHERE id = (SELECT MAX(id) FROM session_logs)");
      case 15:
        return other(pick(0, 1) ? "UPDATE training_sets SET name = 'Fremd' WHERE id = " + set
                                : "UPDATE sessions SET ended_at = CURRENT_TIMESTAMP WHERE id = " +
                                      session + " AND ended_at IS NULL");
      case 16:
        return other("DELETE FROM session_logs WHERE id = (SELECT MIN(id) FROM session_logs)");
      case 17:
      default: {
        // Time moves only here and by whole days, so each time SQLite writes is midnight UTC and
        // sets logged on one day share their time stamp.
        g_now_ms += int64_t{pick(1, 3)} * 86400000;  // one to three days on
        return "clock: day " + std::to_string(FakeClock::Day());
      }
    }
  }

  // Built with the fixture and so before SetUp opens a connection.
  FakeClock clock_;
  std::unique_ptr<TestAPI> api_;
  std::unique_ptr<store::Store> fresh_store_;
  std::unique_ptr<Handler> fresh_handler_;
  http::Router fresh_router_;
  sqlite3* other_ = nullptr;
  int sessions_ = 0;
};

TEST_F(ReadCacheProperty, EveryKeptAnswerEqualsAFreshOneAfterEveryWrite) {
  const char* seed_env = std::getenv("FERLAVO_PROPERTY_SEED");
  const unsigned seed = seed_env != nullptr ? static_cast<unsigned>(std::atoll(seed_env)) : 25;
  std::mt19937 rng(seed);
  std::vector<std::string> steps;
  // Stops at the first failing step, since later ones would only repeat the difference.
  for (int i = 0; i < 300 && !HasFailure(); ++i) {
    steps.push_back(Step(rng));
    for (const std::string& target : Reads()) {
      // Reading every target after every step also fills the cache, so the next step meets kept
      // answers that its write may have made stale.
      http::ResponseWriter kept = api_->Do("GET", target);
      http::ResponseWriter fresh = Fresh(target);
      if (kept.status() != fresh.status() || kept.body() != fresh.body()) {
        std::string trail;
        // The last eight steps: with 20 done it starts at 12, with 3 at 0. The test before the
        // subtraction keeps the unsigned value from wrapping.
        for (size_t k = steps.size() > 8 ? steps.size() - 8 : 0; k < steps.size(); ++k) {
          trail += "\n  " + steps[k];
        }
        ADD_FAILURE() << "seed " << seed << ", step " << i << ", GET " << target << "\nkept "
                      << kept.status() << " " << kept.body() << "\nfresh " << fresh.status() << " "
                      << fresh.body() << "\nlast steps:" << trail;
        break;
      }
    }
  }
  // The run must have served from the cache, or it showed nothing.
  EXPECT_GT(api_->store().cache().Hits(), 1000u);
}

}  // namespace
}  // namespace ferlavo::handler

namespace ferlavo::handler {
namespace {

// Readers share computations while sets are logged: every answer must show a state from
// within its own request, at least every set acknowledged before it began and at most every
// set asked for before it ended.
TEST(ReadCacheConcurrency, SharedComputationsAnswerWithinTheirRequest) {
  TestAPI api;
  api.db().Exec(store::kWorkoutFixture);
  // asked is raised before a request and acknowledged after its answer, so the number of stored
  // sets lies between the two at any moment.
  std::atomic<int> asked{0}, acknowledged{0};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int n = 1; n <= 300; ++n) {
      asked = n;
      auto w = api.Do(
          "POST", "/api/v1/sessions/1/logs",
          R"({"exercise_id":1,"set_number":)" + std::to_string(n) + R"(,"weight_kg":80,"reps":5})");
      EXPECT_EQ(w.status(), 201);
      acknowledged = n;
    }
    stop = true;
  });
  auto sets_in = [](const std::string& body) {
    size_t at = body.find("\"total_sets\":");
    // 13 is the length of the searched text, so atoi starts at the number.
    return at == std::string::npos ? 0 : std::atoi(body.c_str() + at + 13);
  };
  std::vector<std::thread> readers;
  std::atomic<int> reads{0};
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&, t] {
      while (!stop) {
        // The order matters: the lower bound is taken before the request and the upper one after
        // it. If 41 sets are acknowledged and the 42nd is under way, 41 and 42 are both right,
        // while 40 would be an answer from before this request.
        int before = acknowledged.load();
        std::string target =
            t % 2 ? "/api/v1/stats/overview" : "/api/v1/exercises/1/history?limit=-1";
        auto w = api.Do("GET", target);
        int after = asked.load();
        // The overview states its total; the history is counted by its opening braces, one for
        // each logged set. That is why it is asked for with limit=-1, as a cut list would fall
        // below the bound.
        int seen = t % 2 ? sets_in(w.body())
                         : static_cast<int>(std::count(w.body().begin(), w.body().end(), '{'));
        EXPECT_LE(before, seen) << target;
        EXPECT_LE(seen, after) << target;
        ++reads;
      }
    });
  }
  writer.join();
  for (auto& r : readers) r.join();
  // Guards against a run in which the writer finished before the readers had done much.
  EXPECT_GT(reads.load(), 100);
}

}  // namespace
}  // namespace ferlavo::handler
