/*
 * Answers the list, create, update and delete requests for sets by handing each to the store and
 * writing its outcome. A handler returns at once when a helper reports failure, since that helper
 * has already written the answer.
 */
#include "internal/model/training_set.h"

#include <string>

#include "internal/handler/handler.h"

namespace ferlavo::handler {

void Handler::handleListSets(http::Request&, http::ResponseWriter& w) {
  writeResult(w, 200, store_.ListSets(), "Fehler beim Laden der Sets");
}

void Handler::handleCreateSet(http::Request& r, http::ResponseWriter& w) {
  model::CreateSetRequest req;
  if (!decodeValid(r, w, req)) return;
  auto set = store_.CreateSet(req);
  // Comes before writeResult, which would answer a refusal with the fixed message.
  if (writeRefusal(w, set, store::kNotFound, 400)) return;
  // A read-back that found nothing renders as null.
  writeResult(w, 201, set, "Fehler beim Erstellen des Sets");
}

void Handler::handleUpdateSet(http::Request& r, http::ResponseWriter& w) {
  model::UpdateSetRequest req;
  auto id = requireID(r, w, "id", "Ungültige ID");
  // The id goes first, so a bad id is reported even if the body is bad too.
  if (!id || !decodeValid(r, w, req)) return;
  auto set = store_.UpdateSet(*id, req);
  if (writeRefusal(w, set, store::kNotFound, 400)) return;
  writeChanged(w, set, "Fehler beim Aktualisieren des Sets", "Set nicht gefunden");
}

void Handler::handleDeleteSet(http::Request& r, http::ResponseWriter& w) {
  auto id = requireID(r, w, "id", "Ungültige ID");
  if (!id) return;
  writeDeleted(w, store_.SoftDeleteSet(*id), "Fehler beim Löschen des Sets", "Set nicht gefunden");
}

}  // namespace ferlavo::handler
