/*
 * Serves the exercise endpoints: a handler parses its input, makes one store call and hands the
 * result to a shared writer, which turns it into the answer.
 */
#include "internal/model/exercise.h"

#include <string>

#include "internal/handler/handler.h"

namespace ferlavo::handler {

void Handler::handleListExercises(http::Request& r, http::ResponseWriter& w) {
  writeResult(w, 200, store_.ListExercises(queryString(r, "muscle_group"), queryString(r, "q")),
              "Fehler beim Laden der Übungen");
}

void Handler::handleCreateExercise(http::Request& r, http::ResponseWriter& w) {
  model::CreateExerciseRequest req;
  if (!decodeValid(r, w, req)) return;
  // A read-back that found nothing renders as null.
  writeResult(w, 201, store_.CreateExercise(req), "Fehler beim Erstellen der Übung");
}

void Handler::handleUpdateExercise(http::Request& r, http::ResponseWriter& w) {
  model::CreateExerciseRequest req;
  auto id = requireID(r, w, "id", "Ungültige ID");
  // A bad id answers 400 before the body is decoded. Whichever check fails has already written its
  // answer, so the handler just returns and the store is not touched.
  if (!id || !decodeValid(r, w, req)) return;
  writeChanged(w, store_.UpdateExercise(*id, req), "Fehler beim Aktualisieren der Übung",
               "Übung nicht gefunden");
}

void Handler::handleDeleteExercise(http::Request& r, http::ResponseWriter& w) {
  auto id = requireID(r, w, "id", "Ungültige ID");
  if (!id) return;
  writeDeleted(w, store_.SoftDeleteExercise(*id), "Fehler beim Löschen der Übung",
               "Übung nicht gefunden");
}

}  // namespace ferlavo::handler
