/*
 * Serves the exercise endpoints: a request becomes one store call, and its result a JSON answer.
 * The writing handlers check their input first, so a bad ID, body or field ends in 400 before the
 * store is touched. Store failures go through writeServerError, which logs the cause and answers
 * 500. Each error branch returns at once, so a request gets one answer.
 */
#include "internal/model/exercise.h"

#include <string>

#include "internal/handler/handler.h"

namespace ferlavo::handler {

void Handler::handleListExercises(http::Request& r, http::ResponseWriter& w) {
  auto list = store_.ListExercises(queryString(r, "muscle_group"), queryString(r, "q"));
  if (!list) return writeServerError(w, "Fehler beim Laden der Übungen", list.error());
  writeJSON(w, 200, *list);
}

void Handler::handleCreateExercise(http::Request& r, http::ResponseWriter& w) {
  model::CreateExerciseRequest req;
  if (!decodeJSON(r, req)) return writeError(w, 400, "Ungültiger Request-Body");
  if (Status v = req.Validate(); !v) return writeError(w, 400, v.error().Text());
  auto ex = store_.CreateExercise(req);
  if (!ex) return writeServerError(w, "Fehler beim Erstellen der Übung", ex.error());
  writeJSON(w, 201, *ex);  // a read-back that found nothing renders as null
}

void Handler::handleUpdateExercise(http::Request& r, http::ResponseWriter& w) {
  auto id = pathID(r, "id");
  if (!id) return writeError(w, 400, "Ungültige ID");
  model::CreateExerciseRequest req;
  if (!decodeJSON(r, req)) return writeError(w, 400, "Ungültiger Request-Body");
  if (Status v = req.Validate(); !v) return writeError(w, 400, v.error().Text());
  auto ex = store_.UpdateExercise(*id, req);
  if (!ex) return writeServerError(w, "Fehler beim Aktualisieren der Übung", ex.error());
  // Two layers: the check above catches a store error, this one an empty value for an ID without a
  // row. Both must pass before the double dereference below.
  if (!*ex) return writeError(w, 404, "Übung nicht gefunden");
  writeJSON(w, 200, **ex);
}

void Handler::handleDeleteExercise(http::Request& r, http::ResponseWriter& w) {
  auto id = pathID(r, "id");
  if (!id) return writeError(w, 400, "Ungültige ID");
  Status s = store_.SoftDeleteExercise(*id);
  // Must come before the general error check, or a missing exercise would be logged and answered
  // as 500.
  if (!s && s.error().IsNoRows()) return writeError(w, 404, "Übung nicht gefunden");
  if (!s) return writeServerError(w, "Fehler beim Löschen der Übung", s.error());
  w.WriteHeader(204);
}

}  // namespace ferlavo::handler
