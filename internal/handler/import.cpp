#include "internal/model/import.h"

#include <memory>
#include <string>
#include <utility>

#include "internal/handler/handler.h"

namespace ferlavo::handler {

void Handler::handleImport(http::Request& r, http::ResponseWriter& w) {
  // A large document costs its records beside its text: one import at a time.
  std::shared_ptr<void> turn = imports_.Take(std::chrono::milliseconds(0));
  if (!turn) {
    return writeBusy(w,
                     "Es läuft bereits ein Import. Bitte warten, bis er fertig ist, und "
                     "dann erneut versuchen.");
  }
  auto doc = model::ImportDocument::Read(r.body);
  if (!doc) return writeError(w, 400, "Ungültiger Request-Body");
  std::string().swap(r.body);  // read: the records hold everything from here on
  auto valid = std::move(*doc).Validate();
  if (!valid) return writeError(w, 400, valid.error().Text());
  auto result = store_.Import(*valid);
  if (!result) return writeServerError(w, "Fehler beim Importieren", result.error());
  writeJSON(w, 200, *result);
}

}  // namespace ferlavo::handler
