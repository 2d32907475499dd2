#include "internal/version/version.h"

#include <string>

#include "internal/handler/handler.h"
#include "internal/migrate/migrate.h"
#include "platform/embed/fs.h"

namespace ferlavo::handler {

namespace {

struct VersionResponse {
  std::string Version;
  int64_t Schema = 0;

  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("version", r.Version);
    v("schema", r.Schema);
  }
};

}  // namespace

// The app's service worker compares the version with the one it was installed with, so
// a phone takes the new app after an upgrade of the server.
void Handler::handleGetVersion(http::Request&, http::ResponseWriter& w) {
  // Once the migrations have run at start, the database is at the newest one compiled in.
  auto schema = migrate::LatestVersion(embed::MigrationsFS());
  if (!schema) return writeServerError(w, "Fehler beim Laden der Version", schema.error());
  writeJSON(w, 200, VersionResponse{std::string(version::Version()), *schema});
}

}  // namespace ferlavo::handler
