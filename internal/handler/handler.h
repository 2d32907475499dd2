#pragma once

// The API object: every handler is a method over the one Store; the helpers below are the
// request and answer functions every handler uses.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/handler/one_at_a_time.h"
#include "internal/store/store.h"
#include "platform/errors/error.h"
#include "platform/http/http.h"
#include "platform/http/router.h"
#include "platform/json/json.h"

namespace ferlavo::handler {

class Handler {
 public:
  static Handler New(store::Store& store) { return Handler(store); }

  // Registers the API routes on `mux`: the eighteen of the catalogue, sessions and
  // statistics, the import, the backup and the version. The Handler must outlive the router.
  void RegisterRoutes(http::Router& mux);

  // Exercises.
  void handleListExercises(http::Request& r, http::ResponseWriter& w);
  void handleCreateExercise(http::Request& r, http::ResponseWriter& w);
  void handleUpdateExercise(http::Request& r, http::ResponseWriter& w);
  void handleDeleteExercise(http::Request& r, http::ResponseWriter& w);
  // Training sets.
  void handleListSets(http::Request& r, http::ResponseWriter& w);
  void handleCreateSet(http::Request& r, http::ResponseWriter& w);
  void handleUpdateSet(http::Request& r, http::ResponseWriter& w);
  void handleDeleteSet(http::Request& r, http::ResponseWriter& w);
  // Sessions and logged sets.
  void handleCreateSession(http::Request& r, http::ResponseWriter& w);
  void handleListSessions(http::Request& r, http::ResponseWriter& w);
  void handleGetSession(http::Request& r, http::ResponseWriter& w);
  void handleEndSession(http::Request& r, http::ResponseWriter& w);
  void handleCreateLog(http::Request& r, http::ResponseWriter& w);
  void handleUpdateLog(http::Request& r, http::ResponseWriter& w);
  void handleDeleteLog(http::Request& r, http::ResponseWriter& w);
  // Last log, history and statistics.
  void handleGetLastLog(http::Request& r, http::ResponseWriter& w);
  void handleGetExerciseHistory(http::Request& r, http::ResponseWriter& w);
  void handleGetStatsOverview(http::Request& r, http::ResponseWriter& w);
  // One point per session, the records and the rep maxes of an exercise, without its sets.
  void handleGetExerciseProgress(http::Request& r, http::ResponseWriter& w);
  // The whole database as one SQLite file, sent from a copy on disk. One at a time: another
  // request waits kBackupWait for its turn, then gets 503 with Retry-After.
  void handleBackup(http::Request& r, http::ResponseWriter& w);
  // Import of an exchange document: 200 with what was created and skipped per kind and the
  // session ids; 400 naming the first bad item, with nothing written. One at a time: another
  // import gets 503 with Retry-After at once.
  void handleImport(http::Request& r, http::ResponseWriter& w);
  // The program's version and the database schema it runs: {"version": "…", "schema": 3}.
  void handleGetVersion(http::Request& r, http::ResponseWriter& w);

  static constexpr std::chrono::milliseconds kBackupWait{2000};

 private:
  explicit Handler(store::Store& store) : store_(store) {}

  // Answers from the store's read cache when it holds the answer for `tag` and `param`;
  // otherwise `compute(w)` reads afresh and returns the answer to keep and send, or
  // nothing after it has answered itself (a failure, never kept).
  template <class Compute>
  void serveCached(http::ResponseWriter& w, store::ReadTag tag, std::string_view param,
                   Compute compute);

  store::Store& store_;
  OneAtATime backups_;
  OneAtATime imports_;
};

// 503 with "Retry-After" and the error envelope: the work is under way for someone else.
void writeBusy(http::ResponseWriter& w, std::string_view message);

// Sets "Content-Type: application/json", sends `status` and writes the rendered value and
// one line feed in one piece. A value that cannot be rendered leaves the body empty.
template <class T>
void writeJSON(http::ResponseWriter& w, int status, const T& data) {
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  std::optional<std::string> text = json::Render(data);
  if (!text) return;
  text->push_back('\n');
  w.Write(*text);
}

// The error envelope's record: {"error": message}.
struct ErrorEnvelope {
  std::string Error;

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("error", r.Error);
  }
};

// A rendered answer as writeJSON would write it, to keep in the read cache.
template <class T>
std::shared_ptr<const store::CachedAnswer> renderAnswer(int status, const T& data) {
  auto answer = std::make_shared<store::CachedAnswer>();
  answer->status = status;
  if (std::optional<std::string> text = json::Render(data)) {
    answer->body = std::move(*text);
    answer->body.push_back('\n');
  }
  return answer;
}

// Writes a kept answer: the same bytes writeJSON wrote when it was made.
void writeAnswer(http::ResponseWriter& w, const store::CachedAnswer& answer);

template <class Compute>
void Handler::serveCached(http::ResponseWriter& w, store::ReadTag tag, std::string_view param,
                          Compute compute) {
  store::ReadCache::Ticket ticket;
  if (auto kept = store_.cache().Find(tag, param, ticket)) return writeAnswer(w, *kept);
  auto fresh = store_.cache().Compute(tag, param, [&] { return compute(w); });
  if (fresh) writeAnswer(w, *fresh);
}

// The error envelope {"error": message}.
void writeError(http::ResponseWriter& w, int status, std::string_view message);

// Answers 500 with `message` and writes one log line with `message` and the store's
// wrapped error text, so that an operator can tell a full disk from a lock from a bug.
// A damaged database file is named as such, with the way back from a backup.
void writeServerError(http::ResponseWriter& w, std::string_view message, const Error& cause);

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// The answer to keep for a read: 200 with what was read; for one record that may not be
// there, 404 with `missing` when it is not. When the read failed, the server error is
// written now and there is nothing to keep.
template <class T>
std::shared_ptr<const store::CachedAnswer> readAnswer(http::ResponseWriter& w,
                                                      const Result<T>& read,
                                                      std::string_view failed,
                                                      std::string_view missing = "") {
  if (!read) {
    writeServerError(w, failed, read.error());
    return nullptr;
  }
  if constexpr (kIsOptional<T>) {
    if (!*read) return renderAnswer(404, ErrorEnvelope{std::string(missing)});
    return renderAnswer(200, **read);
  } else {
    return renderAnswer(200, *read);
  }
}

// 500 with `failed` when the store call failed, else `status` with what it returned.
template <class T>
void writeResult(http::ResponseWriter& w, int status, const Result<T>& result,
                 std::string_view failed) {
  if (!result) return writeServerError(w, failed, result.error());
  writeJSON(w, status, *result);
}

// When the store refused `written` with `code` (a referenced record that is not there, a
// set number taken), answers `status` with the refusal's own text and returns true: the
// client's mistake, not the server's.
template <class T>
bool writeRefusal(http::ResponseWriter& w, const Result<T>& written, std::string_view code,
                  int status) {
  if (written || !written.error().Contains(code)) return false;
  writeError(w, status, written.error().Text());
  return true;
}

// The answer to a change of one record that may not be there: 500 with `failed` when the
// write failed, 404 with `missing` when there was no such record, else 200 with the record
// as it now stands.
template <class T>
void writeChanged(http::ResponseWriter& w, const Result<std::optional<T>>& changed,
                  std::string_view failed, std::string_view missing) {
  if (!changed) return writeServerError(w, failed, changed.error());
  if (!*changed) return writeError(w, 404, missing);
  writeJSON(w, 200, **changed);
}

// The answer to a delete: 404 with `missing` when there was nothing to delete, 500 with
// `failed` when the write failed, else 204.
void writeDeleted(http::ResponseWriter& w, const Status& deleted, std::string_view failed,
                  std::string_view missing);

// The log line of writeServerError.
std::string ServerErrorLine(std::string_view message, const Error& cause);

// Strict decoding of the request body into a request record.
template <class T>
Status decodeJSON(const http::Request& r, T& dst) {
  return json::Decode(r.body, dst);
}

// Decodes the body into `req` and validates it. When either fails, answers 400 with the
// reason and returns false: the handler has nothing left to do.
template <class T>
bool decodeValid(const http::Request& r, http::ResponseWriter& w, T& req) {
  if (!decodeJSON(r, req)) {
    writeError(w, 400, "Ungültiger Request-Body");
    return false;
  }
  if (Status v = req.Validate(); !v) {
    writeError(w, 400, v.error().Text());
    return false;
  }
  return true;
}

// The wildcard `name` as a signed 64-bit integer: optional sign, decimal digits only.
Result<int64_t> pathID(const http::Request& r, std::string_view name);

// pathID for a handler: when the wildcard is no such integer, answers 400 with `invalid`
// and returns nothing.
std::optional<int64_t> requireID(const http::Request& r, http::ResponseWriter& w,
                                 std::string_view name, std::string_view invalid);

// The query parameter `name` form-decoded and parsed like pathID; `defaultVal` when it is
// missing, empty or not such an integer.
int64_t queryInt(const http::Request& r, std::string_view name, int64_t defaultVal);

// The query parameter `name` form-decoded; "" when missing. The first value counts and
// malformed pairs are skipped.
std::string queryString(const http::Request& r, std::string_view name);

// Parses the pathID syntax.
std::optional<int64_t> parseInt64(std::string_view text);

}  // namespace ferlavo::handler
