// Micro-benchmarks of the pieces every request passes through: rendering a session with
// its logs, strict decoding of a log body, route matching over the full route table, and
// reading and writing the stored date-time text.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/model/session_log.h"
#include "platform/http/http.h"
#include "platform/http/router.h"
#include "platform/json/json.h"
#include "platform/time/time.h"

namespace {

using namespace ferlavo;

// Builds the same session on every call, so results can be compared between runs. For i = 5 the
// log has exercise 2, set number 2, 67.5 kg, 9 reps, the note "schwer" and a time 870 s after the
// start.
model::Session SessionWithLogs(int n) {
  model::Session s;
  s.ID = 4711;
  s.SetID = 3;
  s.SetName = "Push A";
  s.StartedAt = ParseDateTime("2025-04-07 18:30:05");
  s.EndedAt = ParseDateTime("2025-04-07 19:42:11");
  s.Note = "gut, Schulter zwickt <etwas>";
  const char* names[] = {"Bankdrücken", "Schrägbankdrücken", "Seitheben", "French Press"};
  for (int i = 0; i < n; ++i) {
    model::SessionLog l;
    l.ID = 90000 + i;
    l.SessionID = s.ID;
    // Uses the same i % 4 as the name below, so an id keeps its name: 1 goes with names[0], 4 with
    // names[3].
    l.ExerciseID = 1 + i % 4;
    l.ExerciseName = names[i % 4];
    l.SetNumber = 1 + i / 4;
    l.WeightKg = 62.5 + 2.5 * (i % 3);
    l.Reps = 8 + i % 4;
    l.Note = i % 5 == 0 ? "schwer" : "";
    // With 20 logs the last one falls 2970 s after the start, at 19:19:35, still before the
    // session's end.
    l.LoggedAt = Time::FromUnix(s.StartedAt.unix_seconds + 120 + 150 * i);
    s.Logs.push_back(std::move(l));
  }
  return s;
}

void BM_RenderSession20Logs(benchmark::State& state) {
  // Built before the loop, so the time covers rendering and the release of the rendered string,
  // not the set-up.
  const model::Session s = SessionWithLogs(20);
  size_t bytes = 0;
  for (auto _ : state) {
    std::optional<std::string> text = json::Render(s);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  // Each iteration renders the same session, so the last length times the iteration count is the
  // total the library turns into a throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_RenderSession20Logs);

void BM_DecodeCreateLogBody(benchmark::State& state) {
  const std::string body =
      R"({"exercise_id":12,"set_number":3,"weight_kg":82.5,"reps":8,"note":"sauber"})";
  for (auto _ : state) {
    // A new request per iteration, so no decode starts with fields filled by the one before; its
    // construction is part of the time.
    model::CreateLogRequest req;
    Status s = json::Decode(body, req);
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(req);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeCreateLogBody);

// The API's routes and the front end's catch-all, registered as the entry does.
const http::Router& FullRouter() {
  // Filled on the first call and shared by the route benchmarks after that. The router is not
  // deleted, so the reference stays valid until the process ends.
  static const http::Router* router = [] {
    auto* r = new http::Router;
    // Does no more than set a status, which leaves matching and dispatch as the bulk of what is
    // timed.
    http::HandlerFunc noop = [](http::Request&, http::ResponseWriter& w) { w.WriteHeader(200); };
    for (const char* p :
         {"GET /api/v1/exercises", "POST /api/v1/exercises", "PUT /api/v1/exercises/{id}",
          "DELETE /api/v1/exercises/{id}", "GET /api/v1/sets", "POST /api/v1/sets",
          "PUT /api/v1/sets/{id}", "DELETE /api/v1/sets/{id}", "POST /api/v1/sessions",
          "GET /api/v1/sessions", "GET /api/v1/sessions/{id}", "PUT /api/v1/sessions/{id}/end",
          "POST /api/v1/sessions/{id}/logs", "PUT /api/v1/sessions/{id}/logs/{logId}",
          "DELETE /api/v1/sessions/{id}/logs/{logId}", "GET /api/v1/exercises/{id}/last-log",
          "GET /api/v1/exercises/{id}/history", "GET /api/v1/stats/overview", "/"}) {
      r->Handle(p, noop);
    }
    return r;
  }();
  return *router;
}

// Fetches the router before the loop, so registering the routes is not timed. Request and writer
// are made anew for each pass and do count. Both path fields get the same text, as none of the
// paths used here has percent escapes.
void RouteOnce(benchmark::State& state, const char* method, const char* path) {
  const http::Router& router = FullRouter();
  for (auto _ : state) {
    http::Request r;
    r.method = method;
    r.path = path;
    r.raw_path = path;
    http::ResponseWriter w;
    router.ServeHTTP(r, w);
    benchmark::DoNotOptimize(w.status());
  }
}

// One benchmark per route, under the names earlier figures were taken by, with its request
// written as the route table writes its patterns.
constexpr std::pair<const char*, std::string_view> kRouteCases[] = {
    {"BM_RouteCreateLog", "POST /api/v1/sessions/12/logs"},
    {"BM_RouteExerciseHistory", "GET /api/v1/exercises/7/history"},
    {"BM_RouteStatsOverview", "GET /api/v1/stats/overview"},
    {"BM_RouteFrontEndAsset", "GET /assets/index-3f9a2c.js"},
};

// Registered while this file's statics start, as BENCHMARK does, so the output keeps the
// file's order.
[[maybe_unused]] const bool kRoutesRegistered = [] {
  for (const auto& [name, request] : kRouteCases) {
    const size_t space = request.find(' ');
    std::string method(request.substr(0, space)), path(request.substr(space + 1));
    benchmark::RegisterBenchmark(name, [method, path](benchmark::State& state) {
      RouteOnce(state, method.c_str(), path.c_str());
    });
  }
  return true;
}();

void ParseOnce(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    Time t = ParseDateTime(text);
    benchmark::DoNotOptimize(t);
  }
}

void BM_ParseStoredDateTime(benchmark::State& state) { ParseOnce(state, "2025-04-07 18:30:05"); }
BENCHMARK(BM_ParseStoredDateTime);

// The last of the forms tried: everything before it is a miss.
void BM_ParseDateOnly(benchmark::State& state) { ParseOnce(state, "2025-04-07"); }
BENCHMARK(BM_ParseDateOnly);

// The time is parsed once outside the loop, leaving formatting and the string's release to be
// measured.
void BM_FormatRFC3339(benchmark::State& state) {
  const Time t = ParseDateTime("2025-04-07 18:30:05");
  for (auto _ : state) {
    std::string s = FormatRFC3339(t);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FormatRFC3339);

}  // namespace

// Supplies main, which runs the functions that the BENCHMARK lines registered during static
// initialization.
BENCHMARK_MAIN();
