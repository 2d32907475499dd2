/*
 * Answers the requests that start, list, read and end sessions and that log, change and delete
 * their sets. A handler checks the ids of the path first, then the body, and only then calls the
 * store; a helper that refuses has already written the answer, so the handler just returns. Store
 * errors with a meaning of their own are picked out before the general writer at the end, which
 * would otherwise answer them with its own message. The two reads hand serveCached a tag, a key
 * and the function that computes the answer.
 */
#include <optional>
#include <string>

#include "internal/handler/handler.h"

namespace ferlavo::handler {
namespace {

struct LogIDs {
  int64_t session;
  int64_t log;
};

// The two ids of a logged set's path, each refused with its own message.
std::optional<LogIDs> requireLogIDs(const http::Request& r, http::ResponseWriter& w) {
  auto sessionID = requireID(r, w, "id", "Ungültige Session-ID");
  if (!sessionID) return std::nullopt;
  auto logID = requireID(r, w, "logId", "Ungültige Log-ID");
  if (!logID) return std::nullopt;
  return LogIDs{*sessionID, *logID};
}

}  // namespace

void Handler::handleCreateSession(http::Request& r, http::ResponseWriter& w) {
  model::CreateSessionRequest req;
  if (!decodeJSON(r, req)) return writeError(w, 400, "Ungültiger Request-Body");
  // An explicit 0 gets the same answer as a missing id.
  if (req.SetID == 0) return writeError(w, 400, "set_id ist erforderlich");
  auto session = store_.CreateSession(req.SetID);
  // A set that does not exist is a 400 here, not a 404, because its id comes from the body and not
  // from the path.
  if (writeRefusal(w, session, store::kNotFound, 400)) return;
  writeResult(w, 201, session, "Fehler beim Starten der Session");
}

void Handler::handleListSessions(http::Request& r, http::ResponseWriter& w) {
  int64_t limit = queryInt(r, "limit", 20);
  int64_t offset = queryInt(r, "offset", 0);
  // The key is made of the parsed numbers, so a request without parameters and one with
  // limit=20&offset=0 share the answer under "20/0". The slash keeps 1 and 23 ("1/23") apart from
  // 12 and 3 ("12/3").
  serveCached(w, store::ReadTag::Sessions(), std::to_string(limit) + "/" + std::to_string(offset),
              [&](http::ResponseWriter& w) -> std::shared_ptr<const store::CachedAnswer> {
                return readAnswer(w, store_.ListSessions(limit, offset),
                                  "Fehler beim Laden der Sessions");
              });
}

void Handler::handleGetSession(http::Request& r, http::ResponseWriter& w) {
  auto id = requireID(r, w, "id", "Ungültige ID");
  if (!id) return;
  serveCached(w, store::ReadTag::Session(*id), "",
              [&](http::ResponseWriter& w) -> std::shared_ptr<const store::CachedAnswer> {
                return readAnswer(w, store_.GetSession(*id), "Fehler beim Laden der Session",
                                  "Session nicht gefunden");
              });
}

void Handler::handleEndSession(http::Request& r, http::ResponseWriter& w) {
  auto id = requireID(r, w, "id", "Ungültige ID");
  if (!id) return;
  // The body is optional: anything but an object with a text "note" ends with an empty note.
  std::string note = json::DecodeNoteLenient(r.body);
  // An unknown session and one that has already ended get the same message.
  writeChanged(w, store_.EndSession(*id, note), "Fehler beim Beenden der Session",
               "Session nicht gefunden oder bereits beendet");
}

void Handler::handleCreateLog(http::Request& r, http::ResponseWriter& w) {
  model::CreateLogRequest req;
  auto sessionID = requireID(r, w, "id", "Ungültige Session-ID");
  // The path goes first: with a bad id the body is not looked at, and the client gets the message
  // about the id.
  if (!sessionID || !decodeValid(r, w, req)) return;
  auto log = store_.CreateLog(*sessionID, req);
  if (!log && log.error().Contains(store::kSessionClosed)) {
    return writeError(w, 400, "Session ist bereits beendet");
  }
  // A set that breaks a unique rule of the database is a conflict (409), while a missing row named
  // by the request is a 400. Both must come before writeResult.
  if (writeRefusal(w, log, store::kUniqueViolation, 409)) return;
  if (writeRefusal(w, log, store::kNotFound, 400)) return;
  writeResult(w, 201, log, "Fehler beim Loggen des Satzes");
}

void Handler::handleUpdateLog(http::Request& r, http::ResponseWriter& w) {
  model::UpdateLogRequest req;
  auto ids = requireLogIDs(r, w);
  if (!ids || !decodeValid(r, w, req)) return;
  // The store gets both ids, so that it can tie the log to the session in the path.
  auto log = store_.UpdateLog(ids->session, ids->log, req);
  if (!log && log.error().Contains(store::kSessionClosed)) {
    return writeError(w, 400, "Session ist bereits beendet");
  }
  writeChanged(w, log, "Fehler beim Aktualisieren des Satzes", "Log nicht gefunden");
}

void Handler::handleDeleteLog(http::Request& r, http::ResponseWriter& w) {
  auto ids = requireLogIDs(r, w);
  if (!ids) return;
  Status deleted = store_.DeleteLog(ids->session, ids->log);
  // Must precede writeDeleted, so that a set of an ended session is refused with 400 and its own
  // message.
  if (!deleted && deleted.error().Contains(store::kSessionClosed)) {
    return writeError(w, 400, "Session ist bereits beendet");
  }
  writeDeleted(w, deleted, "Fehler beim Löschen des Satzes", "Log nicht gefunden");
}

}  // namespace ferlavo::handler
