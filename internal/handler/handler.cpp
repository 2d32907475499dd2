/*
 * Holds the route table and the shared helpers that read path and query values and write answers.
 * Registration binds the handler methods to one Handler object, which the routes then call by
 * pointer. Error answers meet in writeError, which renders the JSON envelope; server errors also
 * write a log line with the cause. Integers from path and query go through the same strict parser,
 * but a bad path id is an error while a bad query value falls back to a default.
 */
#include "internal/handler/handler.h"

#include <charconv>

#include "platform/log/log.h"

namespace ferlavo::handler {

namespace {

// Binds a method of the one Handler as a route's handler.
http::HandlerFunc Bind(Handler* h, void (Handler::*m)(http::Request&, http::ResponseWriter&)) {
  // Captures the bare pointer, not a copy of the Handler, so its gates for backup and import are
  // shared by all requests.
  return [h, m](http::Request& r, http::ResponseWriter& w) { (h->*m)(r, w); };
}

}  // namespace

void Handler::RegisterRoutes(http::Router& mux) {
  mux.Handle("GET /api/v1/exercises", Bind(this, &Handler::handleListExercises));
  mux.Handle("POST /api/v1/exercises", Bind(this, &Handler::handleCreateExercise));
  mux.Handle("PUT /api/v1/exercises/{id}", Bind(this, &Handler::handleUpdateExercise));
  mux.Handle("DELETE /api/v1/exercises/{id}", Bind(this, &Handler::handleDeleteExercise));
  mux.Handle("GET /api/v1/sets", Bind(this, &Handler::handleListSets));
  mux.Handle("POST /api/v1/sets", Bind(this, &Handler::handleCreateSet));
  mux.Handle("PUT /api/v1/sets/{id}", Bind(this, &Handler::handleUpdateSet));
  mux.Handle("DELETE /api/v1/sets/{id}", Bind(this, &Handler::handleDeleteSet));
  mux.Handle("POST /api/v1/sessions", Bind(this, &Handler::handleCreateSession));
  mux.Handle("GET /api/v1/sessions", Bind(this, &Handler::handleListSessions));
  mux.Handle("GET /api/v1/sessions/{id}", Bind(this, &Handler::handleGetSession));
  mux.Handle("PUT /api/v1/sessions/{id}/end", Bind(this, &Handler::handleEndSession));
  mux.Handle("POST /api/v1/sessions/{id}/logs", Bind(this, &Handler::handleCreateLog));
  mux.Handle("PUT /api/v1/sessions/{id}/logs/{logId}", Bind(this, &Handler::handleUpdateLog));
  mux.Handle("DELETE /api/v1/sessions/{id}/logs/{logId}", Bind(this, &Handler::handleDeleteLog));
  mux.Handle("GET /api/v1/exercises/{id}/last-log", Bind(this, &Handler::handleGetLastLog));
  mux.Handle("GET /api/v1/exercises/{id}/history", Bind(this, &Handler::handleGetExerciseHistory));
  mux.Handle("GET /api/v1/stats/overview", Bind(this, &Handler::handleGetStatsOverview));
  mux.Handle("GET /api/v1/stats/exercises/{id}/progress",
             Bind(this, &Handler::handleGetExerciseProgress));
  mux.Handle("GET /api/v1/backup", Bind(this, &Handler::handleBackup));
  mux.Handle("POST /api/v1/import", Bind(this, &Handler::handleImport));
  mux.Handle("GET /api/v1/version", Bind(this, &Handler::handleGetVersion));
  // Every other route takes bodies of up to 1 MiB.
  mux.LimitBody("POST /api/v1/import", 64 << 20);  // a whole backup
  // Small reads of a few rows by key or of the short catalogue lists: in write-ahead-log
  // mode a read never waits for the write lock, and taking them to a worker and back
  // would cost more than they do (on a loaded machine, doubling their time). Everything
  // else runs on the workers: writes, which may wait for the lock, and the reads that
  // scan the history.
  for (const char* small :
       {"GET /api/v1/exercises", "GET /api/v1/sets", "GET /api/v1/sessions/{id}"})
    mux.RunOnLoop(small);
}

// An empty body means that rendering failed when the answer was made; then just status and header
// go out, as in writeJSON.
void writeAnswer(http::ResponseWriter& w, const store::CachedAnswer& answer) {
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(answer.status);
  if (!answer.body.empty()) w.Write(answer.body);
}

void writeError(http::ResponseWriter& w, int status, std::string_view message) {
  writeJSON(w, status, ErrorEnvelope{std::string(message)});
}

// The text is meant for the log. A corrupt database adds the steps for restoring a backup; other
// causes give "message: cause".
std::string ServerErrorLine(std::string_view message, const Error& cause) {
  std::string line;
  if (cause.Is(ErrorKind::kCorrupt)) {
    line = "Datenbank beschädigt: ";
    line.append(message).append(": ").append(cause.Text());
    line.append(
        " (Wiederherstellen: Server stoppen, ferlavo.db durch eine Sicherung ersetzen, "
        "ferlavo.db-wal und ferlavo.db-shm daneben entfernen, Server starten; README, "
        "„Backup and restore“)");
    return line;
  }
  line.append(message).append(": ").append(cause.Text());
  return line;
}

void writeBusy(http::ResponseWriter& w, std::string_view message) {
  // Has to be set before writeError, which sends the status.
  w.Header().Set("Retry-After", "5");
  writeError(w, 503, message);
}

void writeServerError(http::ResponseWriter& w, std::string_view message, const Error& cause) {
  // The cause goes to the log alone; the client gets just `message`.
  log::Print(ServerErrorLine(message, cause));
  writeError(w, 500, message);
}

void writeDeleted(http::ResponseWriter& w, const Status& deleted, std::string_view failed,
                  std::string_view missing) {
  // A missing row is also a failed Status, so it must be tested first or it would end as a 500.
  if (!deleted && deleted.error().IsNoRows()) return writeError(w, 404, missing);
  if (!deleted) return writeServerError(w, failed, deleted.error());
  w.WriteHeader(204);
}

std::optional<int64_t> parseInt64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // The digits are all checked before the arithmetic, so `d` below is within 0 to 9.
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Accumulate as negative so that the most negative value fits.
  int64_t v = 0;
  for (char c : text) {
    int d = c - '0';
    // Tests for overflow before it happens; the division rounds toward zero. With v =
    // -922337203685477580, a last digit of 8 gives that same bound and is accepted as INT64_MIN,
    // while 9 gives a bound ending in 579, so `v` lies below it and the text is refused.
    if (v < (INT64_MIN + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (!negative) {
    // 9223372036854775808 without a minus sign gets this far, but has no positive counterpart in
    // 64 bits, and negating it would overflow.
    if (v == INT64_MIN) return std::nullopt;
    v = -v;
  }
  return v;
}

Result<int64_t> pathID(const http::Request& r, std::string_view name) {
  std::string_view text = r.PathValue(name);
  auto v = parseInt64(text);
  if (!v) return Error("Keine ganze Zahl: \"" + std::string(text) + "\"");
  return *v;
}

std::optional<int64_t> requireID(const http::Request& r, http::ResponseWriter& w,
                                 std::string_view name, std::string_view invalid) {
  auto id = pathID(r, name);
  if (!id) {
    // An empty return means that the 400 is already written, so the caller must not answer again.
    writeError(w, 400, invalid);
    return std::nullopt;
  }
  return *id;
}

std::string queryString(const http::Request& r, std::string_view name) {
  std::string_view q = r.raw_query;
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    // Skips the empty pair in "a=1&&b=2" and drops a pair with a semicolon whole.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    std::string key, value;
    // Without "=" the whole pair is the key and the value stays empty. The key is decoded before
    // the comparison, so "%71=x" is found as "q".
    if (!http::PercentDecode(pair.substr(0, eq), key, true)) continue;
    if (eq != std::string_view::npos && !http::PercentDecode(pair.substr(eq + 1), value, true)) {
      continue;
    }
    // The first match ends the search even when its value is empty: "limit=&limit=9" gives "", and
    // queryInt then returns its default.
    if (key == name) return value;
  }
  return "";
}

int64_t queryInt(const http::Request& r, std::string_view name, int64_t defaultVal) {
  std::string text = queryString(r, name);
  if (text.empty()) return defaultVal;
  auto v = parseInt64(text);
  return v ? *v : defaultVal;
}

}  // namespace ferlavo::handler
