/*
 * Answers read-only questions about past training, each with one store call whose failure becomes
 * a 500. Only the last log can be missing and give 404; an exercise without history gets 200 and
 * an empty array, even if its id is unknown.
 */
#include "internal/handler/handler.h"

namespace ferlavo::handler {

void Handler::handleGetLastLog(http::Request& r, http::ResponseWriter& w) {
  auto exerciseID = pathID(r, "id");
  if (!exerciseID) return writeError(w, 400, "Ungültige ID");
  auto last = store_.GetLastLog(*exerciseID);
  if (!last) return writeServerError(w, "Fehler beim Laden des letzten Logs", last.error());
  if (!*last) return writeError(w, 404, "Noch kein Log für diese Übung");
  writeJSON(w, 200, **last);
}

void Handler::handleGetExerciseHistory(http::Request& r, http::ResponseWriter& w) {
  auto exerciseID = pathID(r, "id");
  if (!exerciseID) return writeError(w, 400, "Ungültige ID");
  // Without a readable limit 30 entries are returned; -1 returns them all.
  int64_t limit = queryInt(r, "limit", 30);
  auto history = store_.GetExerciseHistory(*exerciseID, limit);
  if (!history) return writeServerError(w, "Fehler beim Laden der Übungshistorie", history.error());
  writeJSON(w, 200, *history);
}

void Handler::handleGetStatsOverview(http::Request&, http::ResponseWriter& w) {
  auto overview = store_.GetStatsOverview();
  if (!overview) return writeServerError(w, "Fehler beim Laden der Statistiken", overview.error());
  writeJSON(w, 200, *overview);
}

}  // namespace ferlavo::handler
