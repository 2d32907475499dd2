/*
 * Decodes and validates the whole document before the single store call, so a bad item is answered
 * 400 with nothing written, and success returns the store's result.
 */
#include "internal/model/import.h"

#include "internal/handler/handler.h"

namespace ferlavo::handler {

void Handler::handleImport(http::Request& r, http::ResponseWriter& w) {
  model::ImportDocument doc;
  if (!decodeJSON(r, doc)) return writeError(w, 400, "Ungültiger Request-Body");
  if (Status v = doc.Validate(); !v) return writeError(w, 400, v.error().Text());
  auto result = store_.Import(doc);
  if (!result) return writeServerError(w, "Fehler beim Importieren", result.error());
  writeJSON(w, 200, *result);
}

}  // namespace ferlavo::handler
