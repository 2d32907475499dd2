/*
 * Lists, creates, changes and deletes training sets. Requests with a body are decoded and
 * validated before the store is called, so the store sees only input that passed Validate. A
 * kNotFound error means that something the request refers to is missing and gives 400, whereas a
 * missing set itself gives 404.
 */
#include "internal/model/training_set.h"

#include <string>

#include "internal/handler/handler.h"

namespace ferlavo::handler {

void Handler::handleListSets(http::Request&, http::ResponseWriter& w) {
  auto list = store_.ListSets();
  if (!list) return writeServerError(w, "Fehler beim Laden der Sets", list.error());
  writeJSON(w, 200, *list);
}

void Handler::handleCreateSet(http::Request& r, http::ResponseWriter& w) {
  model::CreateSetRequest req;
  if (!decodeJSON(r, req)) return writeError(w, 400, "Ungültiger Request-Body");
  if (Status v = req.Validate(); !v) return writeError(w, 400, v.error().Text());
  auto set = store_.CreateSet(req);
  // Tested before the general failure check, which would otherwise hide the store's text behind a
  // 500.
  if (!set && set.error().Contains(store::kNotFound)) {
    return writeError(w, 400, set.error().Text());
  }
  if (!set) return writeServerError(w, "Fehler beim Erstellen des Sets", set.error());
  writeJSON(w, 201, *set);  // a read-back that found nothing renders as null
}

void Handler::handleUpdateSet(http::Request& r, http::ResponseWriter& w) {
  auto id = pathID(r, "id");
  if (!id) return writeError(w, 400, "Ungültige ID");
  model::UpdateSetRequest req;
  if (!decodeJSON(r, req)) return writeError(w, 400, "Ungültiger Request-Body");
  if (Status v = req.Validate(); !v) return writeError(w, 400, v.error().Text());
  auto set = store_.UpdateSet(*id, req);
  if (!set && set.error().Contains(store::kNotFound)) {
    return writeError(w, 400, set.error().Text());
  }
  if (!set) return writeServerError(w, "Fehler beim Aktualisieren des Sets", set.error());
  // The call succeeded but found no set with this id; only after this check may the inner value be
  // dereferenced.
  if (!*set) return writeError(w, 404, "Set nicht gefunden");
  writeJSON(w, 200, **set);
}

void Handler::handleDeleteSet(http::Request& r, http::ResponseWriter& w) {
  auto id = pathID(r, "id");
  if (!id) return writeError(w, 400, "Ungültige ID");
  Status s = store_.SoftDeleteSet(*id);
  // With no value to return, a missing set is signalled as a no-rows error.
  if (!s && s.error().IsNoRows()) return writeError(w, 404, "Set nicht gefunden");
  if (!s) return writeServerError(w, "Fehler beim Löschen des Sets", s.error());
  w.WriteHeader(204);
}

}  // namespace ferlavo::handler
