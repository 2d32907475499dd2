// Crash consistency. Sixteen clients log sets (and now and then correct one or create a
// training set) against the real binary; at a random moment the server is killed with
// SIGKILL, restarted on the same directory, and every write that was answered 201 or 200
// must be there with its values; the one write per client that was under way may or may
// not be, but nothing else may appear. The file must pass PRAGMA integrity_check, the
// version table must read (3, 0) and the invariants must hold. Rounds build on each other
// in one directory. FERLAVO_CRASH_ROUNDS sets the number of rounds (3 by default),
// FERLAVO_SEED the random seed.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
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

constexpr int kClients = 16;
constexpr int kExercises = 6;

struct Totals {
  long acknowledged = 0;  // creates and corrections answered 201 or 200
  long lost = 0;          // acknowledged, then missing or changed after the restart
  long in_flight = 0;     // under way at the kill
  long in_flight_stored = 0;
  long busy = 0;         // 500 answers to set creates (a deferred transaction meeting a writer)
  long set_creates = 0;  // set creates answered at all
};

// One client: its own session, so its view of its logs is the whole truth.
struct Writer {
  int index = 0;
  int64_t session = 0;
  std::map<int64_t, LoggedSet> acked;            // log id -> the values last acknowledged
  std::map<int64_t, std::vector<int64_t>> sets;  // training sets it created
  std::optional<LoggedSet> create_in_flight;
  std::optional<std::pair<int64_t, LoggedSet>> update_in_flight;
  std::optional<std::pair<std::string, std::vector<int64_t>>> set_in_flight;
  std::map<int64_t, int64_t> next_set_number;  // per exercise
  long writes = 0;
  long busy = 0;
  long set_creates = 0;
  std::vector<std::string> unexpected;
};

class CrashTest : public BinaryTest {};

// Writes until the first exchange fails. `killed` tells a failure caused by the kill from
// one that came before it.
void Write(Writer& w, const std::vector<int64_t>& exercises, int round, uint64_t seed,
           const std::atomic<bool>& killed) {
  Client c;
  std::mt19937_64 rng(seed);
  long n = 0;
  while (true) {
    ++n;
    unsigned pick = rng() % 100;
    Response r;
    std::string sent;  // the request, for the message when its answer is unexpected
    if (pick < 8) {
      // A training set of two to four distinct exercises, in a random order.
      std::vector<int64_t> ids = exercises;
      std::shuffle(ids.begin(), ids.end(), rng);
      ids.resize(2 + rng() % 3);
      std::string name = "Set c" + std::to_string(w.index) + " r" + std::to_string(round) + " n" +
                         std::to_string(n);
      w.set_in_flight = {name, ids};
      boost::json::object body{{"name", name},
                               {"exercise_ids", boost::json::array(ids.begin(), ids.end())}};
      sent = "POST /api/v1/sets " + boost::json::serialize(body);
      r = c.Do("POST", "/api/v1/sets", boost::json::serialize(body));
      if (r.status != 0) ++w.set_creates;
      if (r.status == 201) {
        w.sets[IdOf(r)] = ids;
        w.set_in_flight.reset();
        ++w.writes;
      } else if (r.status == 500 && r.body == "{\"error\":\"Fehler beim Erstellen des Sets\"}\n") {
        ++w.busy;  // the busy error of the deferred transaction, rolled back: nothing may appear
        w.set_in_flight.reset();
        continue;
      }
    } else if (pick < 20 && !w.acked.empty()) {
      auto it = w.acked.begin();
      std::advance(it, static_cast<long>(rng() % w.acked.size()));
      LoggedSet changed = it->second;
      changed.weight_kg = static_cast<double>(rng() % 400) * 0.5;
      changed.reps = static_cast<int64_t>(rng() % 30);
      changed.note = "korrigiert c" + std::to_string(w.index) + " n" + std::to_string(n);
      w.update_in_flight = {it->first, changed};
      boost::json::object body{
          {"weight_kg", changed.weight_kg}, {"reps", changed.reps}, {"note", changed.note}};
      std::string path =
          "/api/v1/sessions/" + std::to_string(w.session) + "/logs/" + std::to_string(it->first);
      sent = "PUT " + path + " " + boost::json::serialize(body);
      r = c.Do("PUT", path, boost::json::serialize(body));
      if (r.status == 200) {
        it->second = changed;
        w.update_in_flight.reset();
        ++w.writes;
      }
    } else {
      LoggedSet s;
      s.exercise_id = exercises[rng() % exercises.size()];
      s.set_number = ++w.next_set_number[s.exercise_id];
      s.weight_kg = static_cast<double>(rng() % 800) * 0.25;
      s.reps = static_cast<int64_t>(1 + rng() % 20);
      s.note =
          "c" + std::to_string(w.index) + " r" + std::to_string(round) + " n" + std::to_string(n);
      w.create_in_flight = s;
      sent = "POST logs " + s.Body();
      r = c.Do("POST", "/api/v1/sessions/" + std::to_string(w.session) + "/logs", s.Body());
      if (r.status == 201) {
        w.acked[IdOf(r)] = s;
        w.create_in_flight.reset();
        ++w.writes;
      }
    }
    if (r.status == 0) {
      if (!killed) w.unexpected.push_back("an exchange failed before the kill");
      return;
    }
    if (r.status != 200 && r.status != 201) {
      w.unexpected.push_back(sent + " answered " + std::to_string(r.status) + ": " + r.body);
      return;
    }
  }
}

// After the restart: the session must hold exactly the acknowledged logs, plus perhaps the
// one create under way, with a correction under way showing either value.
void Verify(Client& c, Writer& w, Totals& t) {
  Response r = c.Do("GET", "/api/v1/sessions/" + std::to_string(w.session));
  ASSERT_EQ(r.status, 200) << r.body;
  std::map<int64_t, LoggedSet> stored;
  ASSERT_TRUE(ReadLogs(r.Json(), stored)) << r.body;
  if (w.create_in_flight || w.update_in_flight || w.set_in_flight) ++t.in_flight;
  for (auto& [id, want] : w.acked) {
    SCOPED_TRACE("client " + std::to_string(w.index) + " log " + std::to_string(id));
    auto it = stored.find(id);
    if (it == stored.end()) {
      ++t.lost;
      ADD_FAILURE() << "acknowledged log lost: " << Describe(want);
      continue;
    }
    if (it->second == want) continue;
    if (w.update_in_flight && w.update_in_flight->first == id &&
        it->second == w.update_in_flight->second) {
      want = it->second;  // the correction under way got through
      ++t.in_flight_stored;
      continue;
    }
    ++t.lost;
    ADD_FAILURE() << "acknowledged log changed: " << Describe(want) << " became "
                  << Describe(it->second);
  }
  for (const auto& [id, got] : stored) {
    if (w.acked.count(id)) continue;
    if (w.create_in_flight && got == *w.create_in_flight) {
      w.acked[id] = got;  // the create under way got through; later rounds keep it
      ++t.in_flight_stored;
      continue;
    }
    ADD_FAILURE() << "client " << w.index << ": a log nobody wrote: " << Describe(got);
  }
  w.create_in_flight.reset();
  w.update_in_flight.reset();
}

TEST_F(CrashTest, AcknowledgedWritesSurviveSigkill) {
  const long rounds = EnvNumber("FERLAVO_CRASH_ROUNDS", 3);
  const uint64_t seed =
      static_cast<uint64_t>(EnvNumber("FERLAVO_SEED", static_cast<long>(std::random_device{}())));
  std::printf("crash: seed %llu (FERLAVO_SEED reproduces the choices, not the timing)\n",
              static_cast<unsigned long long>(seed));
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);

  std::string error;
  ASSERT_TRUE(server_.Start(dir_, &error)) << error;
  Client setup;
  std::vector<int64_t> exercises;
  static const char* kGroups[] = {"brust", "ruecken", "beine", "schultern", "bizeps", "bauch"};
  for (int i = 0; i < kExercises; ++i) {
    int64_t id = CreateExercise(setup, "Übung " + std::to_string(i), kGroups[i]);
    ASSERT_NE(id, 0);
    exercises.push_back(id);
  }
  int64_t set = CreateSet(setup, "Grundlage", exercises);
  ASSERT_NE(set, 0);
  std::vector<Writer> writers(kClients);
  for (int i = 0; i < kClients; ++i) {
    writers[i].index = i;
    writers[i].session = CreateSession(setup, set);
    ASSERT_NE(writers[i].session, 0);
  }
  std::map<int64_t, std::vector<int64_t>> base_sets = {{set, exercises}};

  Totals t;
  for (long round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::atomic<bool> killed{false};
    std::vector<std::thread> threads;
    std::vector<long> before(kClients);
    for (int i = 0; i < kClients; ++i) {
      before[i] = writers[i].writes;
      threads.emplace_back(Write, std::ref(writers[i]), std::cref(exercises),
                           static_cast<int>(round), rng(), std::cref(killed));
    }
    auto delay = std::chrono::milliseconds(300 + rng() % 1700);
    std::this_thread::sleep_for(delay);
    killed = true;
    server_.Kill(SIGKILL);
    for (auto& th : threads) th.join();

    long acked = 0, busy = 0, set_creates = 0;
    for (Writer& w : writers) {
      for (const std::string& u : w.unexpected) ADD_FAILURE() << "client " << w.index << ": " << u;
      w.unexpected.clear();
      acked += w.writes - before[w.index];
      busy += w.busy;
      set_creates += w.set_creates;
      w.busy = 0;
      w.set_creates = 0;
    }
    t.acknowledged += acked;
    t.busy += busy;
    t.set_creates += set_creates;

    ASSERT_TRUE(server_.Start(dir_, &error)) << error;
    Client check;
    long lost_before = t.lost, stored_before = t.in_flight_stored, flight_before = t.in_flight;
    for (Writer& w : writers) Verify(check, w, t);

    // Training sets: each acknowledged one with its exercises in order; none half-written.
    Response sets = check.Do("GET", "/api/v1/sets");
    ASSERT_EQ(sets.status, 200);
    auto listed = ReadSets(sets.Json());
    std::map<int64_t, std::vector<int64_t>> known = base_sets;
    for (Writer& w : writers) {
      for (const auto& [id, ids] : w.sets) {
        known[id] = ids;
        auto it = listed.find(id);
        if (it == listed.end() || it->second != ids) {
          ++t.lost;
          ADD_FAILURE() << "acknowledged training set " << id << " lost or changed";
        }
      }
    }
    for (const auto& [id, ids] : listed) {
      if (known.count(id)) continue;
      // A create under way at the kill may have committed; it must be whole.
      bool in_flight = false;
      for (Writer& w : writers) {
        if (w.set_in_flight && w.set_in_flight->second == ids) {
          w.sets[id] = ids;
          w.set_in_flight.reset();
          in_flight = true;
          ++t.in_flight_stored;
          break;
        }
      }
      if (!in_flight) ADD_FAILURE() << "a training set nobody wrote: " << id;
    }
    for (Writer& w : writers) w.set_in_flight.reset();

    const std::vector<std::string_view> ours = {
        "POST /api/v1/exercises",          "POST /api/v1/sets",
        "POST /api/v1/sessions",           "POST /api/v1/sessions/{}/logs",
        "PUT /api/v1/sessions/{}/logs/{}", "GET /api/v1/sets",
        "GET /api/v1/sessions/{}",
    };
    for (const std::string& line : ForeignWrites(dir_ + "/server.log", ours)) {
      ADD_FAILURE() << "a write this test did not send (another program uses port 8080): " << line;
    }

    Database db(dir_ + "/ferlavo.db");
    ASSERT_TRUE(db.ok()) << db.error();
    EXPECT_EQ(db.Integrity(), "ok");
    EXPECT_EQ(db.Versions(), "3,0\n");
    for (const std::string& v : db.Violations()) ADD_FAILURE() << v;

    std::printf(
        "crash round %ld: %d clients, killed after %lld ms, %ld writes acknowledged, %ld lost, "
        "%ld under way (%ld stored), %ld of %ld set creates busy\n",
        round, kClients, static_cast<long long>(delay.count()), acked, t.lost - lost_before,
        t.in_flight - flight_before, t.in_flight_stored - stored_before, busy, set_creates);
    std::fflush(stdout);
  }
  EXPECT_EQ(Log().find("PANIC"), std::string::npos);
  EXPECT_GT(t.acknowledged, 0);
  std::printf(
      "crash: %ld rounds, %ld writes acknowledged, %ld lost, %ld under way at a kill "
      "(%ld of them stored), %ld of %ld set creates busy\n",
      rounds, t.acknowledged, t.lost, t.in_flight, t.in_flight_stored, t.busy, t.set_creates);
  RecordProperty("rounds", static_cast<int>(rounds));
  RecordProperty("acknowledged", static_cast<int>(t.acknowledged));
  RecordProperty("lost", static_cast<int>(t.lost));
  EXPECT_EQ(t.lost, 0);
}

}  // namespace
}  // namespace ferlavo::robustness
