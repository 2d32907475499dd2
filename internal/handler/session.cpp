#include <string>

#include "internal/handler/handler.h"

namespace ferlavo::handler {

void Handler::handleCreateSession(http::Request& r, http::ResponseWriter& w) {
  model::CreateSessionRequest req;
  if (!decodeJSON(r, req)) return writeError(w, 400, "Ungültiger Request-Body");
  if (req.SetID == 0) return writeError(w, 400, "set_id ist erforderlich");
  auto session = store_.CreateSession(req.SetID);
  if (!session && session.error().Contains(store::kNotFound)) {
    return writeError(w, 400, session.error().Text());
  }
  if (!session) return writeServerError(w, "Fehler beim Starten der Session", session.error());
  writeJSON(w, 201, *session);
}

void Handler::handleListSessions(http::Request& r, http::ResponseWriter& w) {
  int64_t limit = queryInt(r, "limit", 20);
  int64_t offset = queryInt(r, "offset", 0);
  serveCached(w, store::ReadTag::Sessions(), std::to_string(limit) + "/" + std::to_string(offset),
              [&](http::ResponseWriter& w) -> std::shared_ptr<const store::CachedAnswer> {
                return readAnswer(w, store_.ListSessions(limit, offset),
                                  "Fehler beim Laden der Sessions");
              });
}

void Handler::handleGetSession(http::Request& r, http::ResponseWriter& w) {
  auto id = pathID(r, "id");
  if (!id) return writeError(w, 400, "Ungültige ID");
  serveCached(w, store::ReadTag::Session(*id), "",
              [&](http::ResponseWriter& w) -> std::shared_ptr<const store::CachedAnswer> {
                return readAnswer(w, store_.GetSession(*id), "Fehler beim Laden der Session",
                                  "Session nicht gefunden");
              });
}

void Handler::handleEndSession(http::Request& r, http::ResponseWriter& w) {
  auto id = pathID(r, "id");
  if (!id) return writeError(w, 400, "Ungültige ID");
  // The body is optional: anything but an object with a text "note" ends with an empty note.
  std::string note = json::DecodeNoteLenient(r.body);
  auto session = store_.EndSession(*id, note);
  if (!session) return writeServerError(w, "Fehler beim Beenden der Session", session.error());
  if (!*session) return writeError(w, 404, "Session nicht gefunden oder bereits beendet");
  writeJSON(w, 200, **session);
}

void Handler::handleCreateLog(http::Request& r, http::ResponseWriter& w) {
  auto sessionID = pathID(r, "id");
  if (!sessionID) return writeError(w, 400, "Ungültige Session-ID");
  model::CreateLogRequest req;
  if (!decodeJSON(r, req)) return writeError(w, 400, "Ungültiger Request-Body");
  if (Status v = req.Validate(); !v) return writeError(w, 400, v.error().Text());
  auto log = store_.CreateLog(*sessionID, req);
  if (!log && log.error().Contains(store::kSessionClosed)) {
    return writeError(w, 400, "Session ist bereits beendet");
  }
  if (!log && log.error().Contains(store::kUniqueViolation)) {
    return writeError(w, 409, log.error().Text());
  }
  if (!log && log.error().Contains(store::kNotFound)) {
    return writeError(w, 400, log.error().Text());
  }
  if (!log) return writeServerError(w, "Fehler beim Loggen des Satzes", log.error());
  writeJSON(w, 201, *log);
}

void Handler::handleUpdateLog(http::Request& r, http::ResponseWriter& w) {
  auto sessionID = pathID(r, "id");
  if (!sessionID) return writeError(w, 400, "Ungültige Session-ID");
  auto logID = pathID(r, "logId");
  if (!logID) return writeError(w, 400, "Ungültige Log-ID");
  model::UpdateLogRequest req;
  if (!decodeJSON(r, req)) return writeError(w, 400, "Ungültiger Request-Body");
  if (Status v = req.Validate(); !v) return writeError(w, 400, v.error().Text());
  auto log = store_.UpdateLog(*sessionID, *logID, req);
  if (!log && log.error().Contains(store::kSessionClosed)) {
    return writeError(w, 400, "Session ist bereits beendet");
  }
  if (!log) return writeServerError(w, "Fehler beim Aktualisieren des Satzes", log.error());
  if (!*log) return writeError(w, 404, "Log nicht gefunden");
  writeJSON(w, 200, **log);
}

void Handler::handleDeleteLog(http::Request& r, http::ResponseWriter& w) {
  auto sessionID = pathID(r, "id");
  if (!sessionID) return writeError(w, 400, "Ungültige Session-ID");
  auto logID = pathID(r, "logId");
  if (!logID) return writeError(w, 400, "Ungültige Log-ID");
  Status deleted = store_.DeleteLog(*sessionID, *logID);
  if (!deleted && deleted.error().Contains(store::kSessionClosed)) {
    return writeError(w, 400, "Session ist bereits beendet");
  }
  if (!deleted && deleted.error().IsNoRows()) return writeError(w, 404, "Log nicht gefunden");
  if (!deleted) return writeServerError(w, "Fehler beim Löschen des Satzes", deleted.error());
  w.WriteHeader(204);
}

}  // namespace ferlavo::handler
