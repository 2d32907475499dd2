// Load. Sixty-four clients mix reads and writes against the real binary for a bounded
// time (FERLAVO_LOAD_SECONDS, 10 by default). Every answer must be the one its request
// calls for; the only 5xx allowed is the 500 that a set create or update meets when its
// deferred transaction runs into another writer. Each client owns its sessions and logs,
// so its own reads must show exactly its acknowledged writes; afterwards the database must
// hold exactly the union of them, its invariants must hold, and the statistics overview
// must add up to the tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/robustness/client.h"
#include "tests/robustness/db_check.h"
#include "tests/robustness/records.h"
#include "tests/robustness/server_process.h"

namespace ferlavo::robustness {
namespace {

// Start picks a shared set by index % 4, so sixteen clients build their sessions on the same one.
constexpr int kClients = 64;
// Bounded from both sides: kGroups in the test has eight entries, and shared set i is built from
// exercises i and i + 4, which needs kSharedSets + 4 of them. Step also cuts shuffled copies down
// to as many as 5 ids; with fewer exercises than that, resize would pad the list with id 0.
constexpr int kExercises = 8;
constexpr int kSharedSets = 4;

// The expected content of one session. logs is keyed by the id the server gave and changes only
// after a 201, 200 or 204, so a refused write leaves it as it was.
struct OwnSession {
  int64_t id = 0;
  bool ended = false;
  std::string note;
  std::map<int64_t, LoggedSet> logs;
  // Holds the last number handed out, not the next: Step increments before use, so the first log
  // of an exercise is set 1 and the second is set 2. A number is not reused after a delete or a
  // failed request, which keeps it unique within session and exercise.
  std::map<int64_t, int64_t> next_set_number;  // per exercise
};

// The books of one client. Its own thread writes them during the run and the test reads them after
// the join, so they need no lock.
struct Loader {
  int index = 0;
  std::vector<OwnSession> sessions;              // the last one is open
  std::map<int64_t, std::vector<int64_t>> sets;  // own training sets and their exercises
  std::map<std::string, long> statuses;          // "POST /sets 201" -> count
  long requests = 0;
  long busy = 0;
  // Five entries end this client's loop early, which keeps a broken server from flooding the
  // report.
  std::vector<std::string> unexpected;
};

// Writes a JSON array without blanks: {3, 7} gives "[3,7]" and an empty list gives "[]".
std::string Ids(const std::vector<int64_t>& ids) {
  std::string a = "[";
  for (size_t i = 0; i < ids.size(); ++i) a += (i ? "," : "") + std::to_string(ids[i]);
  return a + "]";
}

// The work of one thread: random steps against the server, with the acknowledged results entered
// in the Loader. It keeps references to the Loader and both id lists, so these must outlive the
// thread and must not be resized while it runs.
class Load {
 public:
  Load(Loader& l, const std::vector<int64_t>& exercises, const std::vector<int64_t>& shared,
       uint64_t seed)
      : l_(l), exercises_(exercises), shared_(shared), rng_(seed) {}

  void Run(const std::atomic<bool>& stop) {
    // Must come before the first Step, because Open takes back() of sessions, which is undefined
    // on an empty vector. The stop flag is looked at between steps, so a request already sent is
    // still answered and recorded.
    Start();
    while (!stop && l_.unexpected.size() < 5) Step();
  }

 private:
  // Sends and checks the status; `route` names the request kind in the figures.
  Response Call(const std::string& route, const std::string& method, const std::string& path,
                const std::string& body, std::initializer_list<int> want) {
    Response r = c_.Do(method, path, body);
    ++l_.requests;
    // Counted by route label, not by path, so requests for different ids share one line in the
    // figures.
    l_.statuses[route + " " + std::to_string(r.status)]++;
    // Matches the label text, so the callers in Step must pass exactly these two strings for the
    // 500 to be tolerated.
    bool set_write = route == "POST /sets" || route == "PUT /sets/{id}";
    if (set_write && r.status == 500) {
      ++l_.busy;  // the busy error of a deferred transaction
      const char* msg = route == "POST /sets" ? "Fehler beim Erstellen des Sets"
                                              : "Fehler beim Aktualisieren des Sets";
      // The whole body is compared, closing newline included; a 500 with another message is
      // reported. The caller gets the 500 back and, since it updates its books on 200 or 201,
      // keeps the earlier list.
      if (r.body != std::string("{\"error\":\"") + msg + "\"}\n") Unexpected(route, r);
      return r;
    }
    if (std::find(want.begin(), want.end(), r.status) == want.end()) Unexpected(route, r);
    return r;
  }

  void Unexpected(const std::string& route, const Response& r) {
    l_.unexpected.push_back(route + " answered " + std::to_string(r.status) + ": " +
                            r.body.substr(0, 200));
  }

  // The reference points into the sessions vector and may dangle once Start has appended another
  // session.
  OwnSession& Open() { return l_.sessions.back(); }

  void Start() {
    // Spreads the clients evenly: client 5 gets shared_[5 % 4], the second set.
    int64_t set = shared_[l_.index % shared_.size()];
    Response r = Call("POST /sessions", "POST", "/api/v1/sessions",
                      "{\"set_id\":" + std::to_string(set) + "}", {201});
    OwnSession s;
    // IdOf gives 0 for a record without an id. The session is added even then, so that Open has an
    // element to return; Call has already noted a wrong status.
    s.id = IdOf(r);
    l_.sessions.push_back(s);
  }

  int64_t Exercise() { return exercises_[rng_() % exercises_.size()]; }

  std::string LogPath(int64_t log) {
    return "/api/v1/sessions/" + std::to_string(Open().id) + "/logs/" + std::to_string(log);
  }

  // Draws one action by weight out of 100: 28 new log, 4 duplicate, 10 change, 4 delete, 14 read
  // back, 3 end, 4 new set, 5 set update, 28 other reads. While the session has no logs, the picks
  // 28 to 45 fall through to the read-back branch, so pick 30 then reads the empty session.
  void Step() {
    unsigned pick = rng_() % 100;
    OwnSession& s = Open();
    std::string session_path = "/api/v1/sessions/" + std::to_string(s.id);
    if (pick < 28) {
      LoggedSet log;
      log.exercise_id = Exercise();
      log.set_number = ++s.next_set_number[log.exercise_id];
      // Half-kilogram steps from 0 to 199.5. Halves are exact in binary floating point, so the
      // comparisons with == further on need no tolerance.
      log.weight_kg = static_cast<double>(rng_() % 400) * 0.5;
      log.reps = static_cast<int64_t>(rng_() % 25);
      // The ampersand and the umlaut show whether text comes back unchanged through JSON and the
      // database; the other half of the logs tests the empty note.
      log.note = rng_() % 2 ? "" : "Satz & Notiz ä " + std::to_string(l_.requests);
      Response r =
          Call("POST /sessions/{id}/logs", "POST", session_path + "/logs", log.Body(), {201});
      if (r.status == 201) s.logs[IdOf(r)] = log;
    } else if (pick < 32 && !s.logs.empty()) {
      // The same set number again: the constraint must refuse it.
      const LoggedSet& old = std::next(s.logs.begin(), rng_() % s.logs.size())->second;
      Call("POST /sessions/{id}/logs dup", "POST", session_path + "/logs", old.Body(), {409});
    } else if (pick < 42 && !s.logs.empty()) {
      auto it = std::next(s.logs.begin(), static_cast<long>(rng_() % s.logs.size()));
      // Works on a copy, so that the record keeps its old values unless the server answers 200.
      LoggedSet changed = it->second;
      boost::json::object body;
      // The chained assignment puts the same value into the request and the copy. Each field is
      // sent with a chance of one in two, and a field left out must keep its stored value; one
      // body in eight is an empty object, which must also get a 200.
      if (rng_() % 2) body["weight_kg"] = changed.weight_kg = static_cast<double>(rng_() % 999);
      if (rng_() % 2) body["reps"] = changed.reps = static_cast<int64_t>(rng_() % 999);
      if (rng_() % 2) body["note"] = changed.note = "geändert";
      Response r = Call("PUT /sessions/{id}/logs/{logId}", "PUT", LogPath(it->first),
                        boost::json::serialize(body), {200});
      if (r.status == 200) it->second = changed;
    } else if (pick < 46 && !s.logs.empty()) {
      auto it = std::next(s.logs.begin(), static_cast<long>(rng_() % s.logs.size()));
      Response r =
          Call("DELETE /sessions/{id}/logs/{logId}", "DELETE", LogPath(it->first), "", {204});
      if (r.status == 204) s.logs.erase(it);
    } else if (pick < 60) {
      // Read-your-writes: nobody else touches this session.
      Response r = Call("GET /sessions/{id}", "GET", session_path, "", {200});
      std::map<int64_t, LoggedSet> got;
      // A client waits for one answer before it sends the next request, so the comparison can be
      // exact in both directions: a lost log and a surplus one both fail. An answer without a
      // "logs" key reads as an empty map and matches a session without logs.
      if (r.status == 200 && (!ReadLogs(r.Json(), got) || got != s.logs)) {
        l_.unexpected.push_back("session " + std::to_string(s.id) +
                                " does not show its acknowledged logs");
      }
    } else if (pick < 63) {
      s.ended = true;
      s.note = "Ende " + std::to_string(l_.index);
      // The note goes into the JSON unescaped, which works because it is plain letters, a blank
      // and digits.
      Call("PUT /sessions/{id}/end", "PUT", session_path + "/end", "{\"note\":\"" + s.note + "\"}",
           {200});
      // Has to be the last statement of this branch: it appends to sessions, after which s may no
      // longer refer to a live element.
      Start();
    } else if (pick < 67) {
      std::vector<int64_t> ids = exercises_;
      std::shuffle(ids.begin(), ids.end(), rng_);
      // The front of a shuffled list gives 1 to 4 different exercises in random order. The order
      // counts, as the test later compares it with the stored positions.
      ids.resize(1 + rng_() % 4);
      Response r = Call(
          "POST /sets", "POST", "/api/v1/sets",
          "{\"name\":\"Last " + std::to_string(l_.index) + "\",\"exercise_ids\":" + Ids(ids) + "}",
          {201});
      if (r.status == 201) l_.sets[IdOf(r)] = ids;
    } else if (pick < 72) {
      // Own sets are checked to the last exercise; the shared ones only for invariants.
      bool own = !l_.sets.empty() && rng_() % 2;
      int64_t id = own ? std::next(l_.sets.begin(), rng_() % l_.sets.size())->first
                       : shared_[rng_() % shared_.size()];
      std::vector<int64_t> ids = exercises_;
      std::shuffle(ids.begin(), ids.end(), rng_);
      ids.resize(1 + rng_() % 5);
      Response r = Call("PUT /sets/{id}", "PUT", "/api/v1/sets/" + std::to_string(id),
                        "{\"name\":\"Geteilt\",\"exercise_ids\":" + Ids(ids) + "}", {200});
      // No other client writes to an own set, so its last acknowledged list is the final one. A
      // shared set may be overwritten by anyone, so its list is not kept.
      if (own && r.status == 200) l_.sets[id] = ids;
    } else {
      static const char* kReads[] = {"/api/v1/exercises", "/api/v1/exercises?muscle_group=beine",
                                     "/api/v1/sets", "/api/v1/sessions?limit=5",
                                     "/api/v1/stats/overview"};
      // 0 to 4 index kReads, 5 asks for a history and 6 for a last log.
      unsigned k = rng_() % 7;
      std::string path;
      std::string route;
      if (k < 5) {
        // Here the label is the path itself and gets its "GET " in the call below; the other two
        // labels carry the method already and have {id} in place of the number.
        path = route = kReads[k];
      } else if (k == 5) {
        path = "/api/v1/exercises/" + std::to_string(Exercise()) + "/history?limit=10";
        route = "GET /exercises/{id}/history";
      } else {
        path = "/api/v1/exercises/" + std::to_string(Exercise()) + "/last-log";
        route = "GET /exercises/{id}/last-log";
      }
      Response r =
          Call(route.starts_with("/") ? "GET " + route : route, "GET", path, "", {200, 404});
      // Call lets a 404 pass for all seven reads; this line takes it back for all but last-log.
      if (r.status == 404 && k != 6) Unexpected(route, r);
      if (r.status == 200 && r.Json().is_null()) Unexpected(route + " (not JSON)", r);
    }
  }

  Loader& l_;
  const std::vector<int64_t>& exercises_;
  const std::vector<int64_t>& shared_;
  std::mt19937_64 rng_;
  Client c_;
};

TEST(LoadTest, MixedClientsKeepTheDataExact) {
  const long seconds = EnvNumber("FERLAVO_LOAD_SECONDS", 10);
  // A given FERLAVO_SEED repeats the random numbers of every client but not the interleaving of
  // the threads, so a failure may take several runs to show again.
  const uint64_t seed =
      static_cast<uint64_t>(EnvNumber("FERLAVO_SEED", static_cast<long>(std::random_device{}())));
  std::printf("load: seed %llu\n", static_cast<unsigned long long>(seed));
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  ServerProcess server;
  std::string error;
  ASSERT_TRUE(server.Start(dir, &error)) << error;

  Client setup;
  std::vector<int64_t> exercises, shared;
  static const char* kGroups[] = {"brust",  "ruecken", "beine", "schultern",
                                  "bizeps", "trizeps", "bauch", "ganzkoerper"};
  for (int i = 0; i < kExercises; ++i) {
    int64_t id = CreateExercise(setup, "Übung " + std::to_string(i), kGroups[i]);
    ASSERT_NE(id, 0);
    exercises.push_back(id);
  }
  for (int i = 0; i < kSharedSets; ++i) {
    // Set 0 gets exercises 0 and 4, set 3 gets 3 and 7.
    int64_t id = CreateSet(setup, "Plan " + std::to_string(i), {exercises[i], exercises[i + 4]});
    ASSERT_NE(id, 0);
    shared.push_back(id);
  }

  // Created at full size before any thread starts, since growing the vector would move the Loaders
  // the threads refer to.
  std::vector<Loader> loaders(kClients);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  std::mt19937_64 rng(seed);
  for (int i = 0; i < kClients; ++i) {
    loaders[i].index = i;
    // The capture s = rng() is evaluated in this thread, so the seeds are drawn in client order
    // and the generator is not shared. i is captured by value because the loop goes on changing
    // it.
    threads.emplace_back([&, i, s = rng()] { Load(loaders[i], exercises, shared, s).Run(stop); });
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  // After the joins nothing writes to the Loaders any more, and what follows can read them without
  // synchronization.
  for (auto& t : threads) t.join();

  long requests = 0, busy = 0;
  std::map<std::string, long> statuses;
  std::map<int64_t, LoggedSet> all_logs;
  std::map<int64_t, std::vector<int64_t>> own_sets;
  long ended = 0;
  double volume = 0;
  for (const Loader& l : loaders) {
    for (const std::string& u : l.unexpected) ADD_FAILURE() << "client " << l.index << ": " << u;
    requests += l.requests;
    busy += l.busy;
    for (const auto& [k, n] : l.statuses) statuses[k] += n;
    for (const OwnSession& s : l.sessions) {
      // Adds 1 for an ended session; the last session of a client is still open and adds 0, though
      // its logs count below.
      ended += s.ended;
      for (const auto& [id, log] : s.logs) {
        all_logs[id] = log;
        volume += log.weight_kg * static_cast<double>(log.reps);
      }
    }
    own_sets.insert(l.sets.begin(), l.sets.end());
  }

  // The database holds exactly what was acknowledged.
  Database db(dir + "/ferlavo.db");
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(db.Integrity(), "ok");
  for (const std::string& v : db.Violations()) ADD_FAILURE() << v;
  std::map<int64_t, LoggedSet> stored;
  for (const auto& row :
       db.Rows("SELECT id, exercise_id, set_number, weight_kg, reps, note FROM session_logs")) {
    ASSERT_EQ(row.size(), 6u) << row[0];
    stored[std::stoll(row[0])] = {std::stoll(row[1]), std::stoll(row[2]), std::stod(row[3]),
                                  std::stoll(row[4]), row[5]};
  }
  // Equal sizes together with no missing or changed log mean equal content: a surplus row would
  // have to make stored larger than all_logs.
  EXPECT_EQ(stored.size(), all_logs.size());
  long differing = 0;
  for (const auto& [id, log] : all_logs) {
    auto it = stored.find(id);
    if (it == stored.end() || !(it->second == log)) ++differing;
  }
  EXPECT_EQ(differing, 0) << "acknowledged logs missing or changed";
  EXPECT_EQ(db.One("SELECT COUNT(*) FROM sessions WHERE ended_at IS NOT NULL"),
            std::to_string(ended));
  for (const auto& [id, ids] : own_sets) {
    std::vector<int64_t> got;
    for (const auto& row : db.Rows("SELECT exercise_id FROM set_exercises WHERE set_id = " +
                                   std::to_string(id) + " ORDER BY position")) {
      got.push_back(std::stoll(row[0]));
    }
    EXPECT_EQ(got, ids) << "training set " << id;
  }

  // The overview adds up to the tables and to what the clients wrote.
  Response r = setup.Do("GET", "/api/v1/stats/overview");
  ASSERT_EQ(r.status, 200);
  boost::json::value o = r.Json();
  ASSERT_TRUE(o.is_object()) << r.body;
  // Sessions still open are not expected in this total, while the volume below includes their
  // logs.
  EXPECT_EQ(o.at("total_sessions").to_number<int64_t>(), ended);
  // The tolerance grows with the sum: about 2 kg at 2,000,000 kg, and still 1e-6 when nothing was
  // lifted.
  EXPECT_NEAR(Number(o.at("total_volume_kg")), volume, 1e-6 * (1 + volume));
  EXPECT_NEAR(Number(o.at("total_volume_kg")),
              std::stod(db.One("SELECT COALESCE(SUM(weight_kg * reps), 0) FROM session_logs")),
              1e-6 * (1 + volume));
  std::map<int64_t, std::pair<long, double>> per_exercise;  // sets, max weight
  for (const auto& [id, log] : all_logs) {
    auto& e = per_exercise[log.exercise_id];
    e.first++;
    e.second = std::max(e.second, log.weight_kg);
  }
  size_t lines = 0;
  for (const boost::json::value& line : o.at("exercises").as_array()) {
    int64_t ex = line.at("exercise_id").to_number<int64_t>();
    SCOPED_TRACE("exercise " + std::to_string(ex));
    ++lines;
    // For an exercise without logs, operator[] adds an entry of 0 sets and 0 kg, so such a line
    // must show zeros and lines still equals the map's size. An exercise left out of the overview
    // makes lines too small.
    EXPECT_EQ(line.at("total_sets").to_number<int64_t>(), per_exercise[ex].first);
    EXPECT_EQ(Number(line.at("max_weight_kg")), per_exercise[ex].second);
  }
  EXPECT_EQ(lines, per_exercise.size());

  // Ends and reaps the server first, so that the log no longer grows while it is read twice below.
  server.Kill();
  // Must cover every kind of write this test sends; one left out would be reported as foreign.
  const std::vector<std::string_view> ours = {
      "POST /api/v1/exercises",
      "POST /api/v1/sets",
      "POST /api/v1/sessions",
      "POST /api/v1/sessions/{}/logs",
      "PUT /api/v1/sets/{}",
      "PUT /api/v1/sessions/{}/end",
      "PUT /api/v1/sessions/{}/logs/{}",
      "DELETE /api/v1/sessions/{}/logs/{}",
      "GET /api/v1/exercises",
      "GET /api/v1/sets",
      "GET /api/v1/sessions",
      "GET /api/v1/sessions/{}",
      "GET /api/v1/stats/overview",
      "GET /api/v1/exercises/{}/history",
      "GET /api/v1/exercises/{}/last-log",
  };
  for (const std::string& line : ForeignWrites(dir + "/server.log", ours)) {
    ADD_FAILURE() << "a write this test did not send (another program uses port 8080): " << line;
  }
  std::ifstream in(dir + "/server.log");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(log.find("PANIC"), std::string::npos);

  std::printf(
      "load: %d clients for %ld s, %ld requests, %ld busy answers to set writes, "
      "%zu logs and %ld ended sessions checked\n",
      kClients, seconds, requests, busy, all_logs.size(), ended);
  for (const auto& [k, n] : statuses) std::printf("load:   %-40s %8ld\n", k.c_str(), n);
  RecordProperty("requests", static_cast<int>(requests));
  RecordProperty("busy", static_cast<int>(busy));
  // Keeps a run in which no client got through to a request from passing.
  EXPECT_GT(requests, 0);
  // HasFailure also counts the EXPECT and ADD_FAILURE results above, so the database and log
  // survive any mismatch.
  if (!HasFailure())
    RemoveDir(dir);
  else
    std::printf("load: the directory is kept for inspection: %s\n", dir.c_str());
}

}  // namespace
}  // namespace ferlavo::robustness
