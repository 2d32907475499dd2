// Import speed without HTTP: the exchange document of a generated database (the JSON text
// the page's export writes for it, built here by SQL), then reading, validation and the
// import into an empty database, timed; then the same document again (everything skipped).
//
//   bench_import --db build/bench-data/100k.db [--json-out doc.json] [--runs 3]
//
// Prints one line per run and the median; --json-out keeps the document for an HTTP run.

#include "internal/model/import.h"

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/flags.h"
#include "internal/migrate/migrate.h"
#include "internal/model/exchange.h"
#include "internal/store/store.h"
#include "platform/embed/fs.h"
#include "platform/json/json.h"
#include "platform/sqlite/sqlite.h"

namespace {

using namespace ferlavo;

// Being noreturn, it lets callers use a result right after the check that failed into it, with no
// else branch.
[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_import: %s\n", what.c_str());
  std::exit(1);
}

// "YYYY-MM-DD HH:MM:SS" to RFC 3339, as the API renders stored times.
std::string RFC3339(std::string stored) {
  // Index 10 is the gap between date and time, so "2025-04-07 18:30:05" becomes
  // "2025-04-07T18:30:05Z". Anything past the seconds is cut; shorter text keeps its separator and
  // only gains the "Z".
  if (stored.size() >= 19) stored[10] = 'T';
  return stored.substr(0, 19) + "Z";
}

std::string Text(sqlite3_stmt* s, int i) {
  // SQLite returns a null pointer for SQL NULL, which a std::string must not be built from, so
  // NULL reads as empty text. The result is a copy because SQLite's buffer lasts only until the
  // statement moves on.
  const unsigned char* t = sqlite3_column_text(s, i);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// Runs `sql` and calls `row` for each result row.
template <class F>
void Each(sqlite3* db, const char* sql, F row) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(db));
  while (sqlite3_step(s) == SQLITE_ROW) row(s);
  sqlite3_finalize(s);
}

// The document refers to exercises and sets by name, not by database id. The queries therefore run
// in dependency order: exercises and sets fill the lookup maps that the later queries read, and
// sessions come before their logs. An id missing from a map makes at() throw.
model::ExchangeDocument FromDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    Die("cannot open " + path);
  }
  model::ExchangeDocument doc;
  doc.Format = "ferlavo";
  doc.Version = 1;
  doc.ExportedAt = "2026-01-01T00:00:00Z";
  std::map<int64_t, std::string> exercise_names;
  Each(db,
       "SELECT id, name, muscle_group, description, weight_step_kg, deleted_at IS NOT NULL FROM "
       "exercises ORDER BY name",
       [&](sqlite3_stmt* s) {
         // Deleted exercises are read too, flagged by the last column, so that sets and logs still
         // pointing at them find a name.
         exercise_names[sqlite3_column_int64(s, 0)] = Text(s, 1);
         doc.Exercises.push_back({Text(s, 1), Text(s, 2), Text(s, 3), sqlite3_column_double(s, 4),
                                  sqlite3_column_int(s, 5) != 0});
       });
  std::map<int64_t, size_t> set_index;
  Each(db, "SELECT id, name, deleted_at IS NOT NULL FROM training_sets ORDER BY name",
       [&](sqlite3_stmt* s) {
         // Taken before the push_back, the size is the index the new set will get. An index stays
         // valid when the vector grows, which a pointer to the element would not.
         set_index[sqlite3_column_int64(s, 0)] = doc.Sets.size();
         doc.Sets.push_back({Text(s, 1), "", {}, sqlite3_column_int(s, 2) != 0});
       });
  Each(db, "SELECT set_id, exercise_id FROM set_exercises ORDER BY set_id, position",
       [&](sqlite3_stmt* s) {
         doc.Sets[set_index.at(sqlite3_column_int64(s, 0))].Exercises.push_back(
             exercise_names.at(sqlite3_column_int64(s, 1)));
       });
  std::map<int64_t, size_t> session_index;
  Each(db,
       "SELECT s.id, ts.name, s.started_at, s.ended_at, s.note FROM sessions s JOIN "
       "training_sets ts ON ts.id = s.set_id ORDER BY s.started_at",
       [&](sqlite3_stmt* s) {
         session_index[sqlite3_column_int64(s, 0)] = doc.Sessions.size();
         model::ExchangeSession session{
             Text(s, 1), RFC3339(Text(s, 2)), std::nullopt, Text(s, 4), {}};
         // The check for NULL has to come first: Text would give "" and RFC3339 would turn that
         // into "Z", where an open session needs EndedAt left unset.
         if (sqlite3_column_type(s, 3) != SQLITE_NULL) session.EndedAt = RFC3339(Text(s, 3));
         doc.Sessions.push_back(std::move(session));
       });
  Each(db,
       "SELECT session_id, exercise_id, set_number, weight_kg, reps, note, logged_at FROM "
       "session_logs ORDER BY logged_at, id",
       [&](sqlite3_stmt* s) {
         doc.Sessions[session_index.at(sqlite3_column_int64(s, 0))].Logs.push_back(
             {exercise_names.at(sqlite3_column_int64(s, 1)), sqlite3_column_int64(s, 2),
              sqlite3_column_double(s, 3), sqlite3_column_int64(s, 4), Text(s, 5),
              RFC3339(Text(s, 6))});
       });
  sqlite3_close(db);
  return doc;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Decode, validate and import `text` into `store`; the seconds it took in all, and of it the
// transaction (the time other writers wait).
double ImportOnce(store::Store& store, const std::string& text, model::ImportResult& result,
                  double& transaction) {
  auto t0 = std::chrono::steady_clock::now();
  auto doc = model::ImportDocument::Read(text);
  if (!doc) Die(doc.error().Text());
  // Validate consumes the decoded document, so only `valid` may be used from here on.
  auto valid = std::move(*doc).Validate();
  if (!valid) Die(valid.error().Text());
  // The second clock starts after decoding and validation, so `transaction` covers store.Import
  // alone and is part of the returned total.
  auto t1 = std::chrono::steady_clock::now();
  auto r = store.Import(*valid);
  if (!r) Die(r.error().Text());
  transaction = Seconds(t1);
  result = *r;
  return Seconds(t0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string db_path, json_out;
  int runs = 3;
  // The flags write through references to these locals, which must outlive the table.
  const std::vector<bench::Flag> flags = {bench::Flag::Text("--db", "FILE", db_path).Required(),
                                          bench::Flag::Text("--json-out", "FILE", json_out),
                                          bench::Flag::Count("--runs", runs)};
  // Required() only changes the usage line, hence the separate test for an empty path. Whatever
  // ReadFlags reports, the usage line is what gets printed.
  if (bench::ReadFlags(argc, argv, flags) || db_path.empty()) {
    Die(bench::UsageLine("bench_import", flags));
  }

  // Built once and outside all timings, so every run imports identical bytes.
  const std::string text = *json::Render(FromDatabase(db_path));
  // The temporary stream is destroyed at the end of this statement, so the file is written out and
  // closed before the runs start.
  if (!json_out.empty()) std::ofstream(json_out, std::ios::binary) << text;
  std::printf("document: %.1f MiB\n", static_cast<double>(text.size()) / (1 << 20));

  std::vector<double> fresh, again, fresh_tx, again_tx;
  int64_t logs = 0;
  for (int run = 0; run < runs; ++run) {
    // Process id and run number keep parallel benchmarks and successive runs apart; a leftover
    // directory of the same name is cleared first.
    auto dir = std::filesystem::temp_directory_path() /
               ("ferlavo_bench_import_" + std::to_string(::getpid()) + "_" + std::to_string(run));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
      // The enclosing block ends the store's life before its directory is removed below.
      auto s = store::Store::New((dir / "ferlavo.db").string());
      if (!s) Die(s.error().Text());
      if (Status m = migrate::Run((*s)->db(), embed::MigrationsFS()); !m) Die(m.error().Text());
      model::ImportResult first, second;
      double tx = 0;
      // The order matters: the first call meets an empty database, the second the rows the first
      // one left. `tx` is overwritten by each call, so it is saved in between.
      fresh.push_back(ImportOnce(**s, text, first, tx));
      fresh_tx.push_back(tx);
      again.push_back(ImportOnce(**s, text, second, tx));
      again_tx.push_back(tx);
      logs = first.Logs.Created;
      // Guards the meaning of the "again" figures: they count only if the repeat created no logs.
      if (second.Logs.Created != 0) Die("the second import added logs");
      std::printf(
          "run %d: %lld logs imported in %.2f s (transaction %.2f s); again (all skipped) in "
          "%.2f s (transaction %.2f s)\n",
          run + 1, static_cast<long long>(logs), fresh.back(), fresh_tx.back(), again.back(),
          again_tx.back());
    }
    std::filesystem::remove_all(dir);
  }
  // Each median is taken on its own, so a total and its transaction time may stem from different
  // runs. Count keeps `runs` at 1 or more, so no list is empty; with 3 runs the sorted element at
  // index 1 is printed.
  std::printf(
      "median: %lld logs in %.2f s into an empty database (transaction %.2f s), %.2f s again "
      "(transaction %.2f s)\n",
      static_cast<long long>(logs), bench::Median(fresh), bench::Median(fresh_tx),
      bench::Median(again), bench::Median(again_tx));
  return 0;
}
