#include <time.h>

#include <string>
#include <utility>

#include "internal/handler/handler.h"

namespace ferlavo::handler {

namespace {

// "ferlavo-2025-04-07.db" for the local date of now.
std::string BackupFileName() {
  time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  char buf[32];
  ::strftime(buf, sizeof buf, "ferlavo-%Y-%m-%d.db", &local);
  return buf;
}

}  // namespace

void Handler::handleBackup(http::Request&, http::ResponseWriter& w) {
  auto bytes = store_.Backup();
  if (!bytes) return writeServerError(w, "Fehler beim Erstellen der Sicherung", bytes.error());
  w.Header().Set("Content-Type", "application/vnd.sqlite3");
  w.Header().Set("Content-Disposition", "attachment; filename=\"" + BackupFileName() + "\"");
  w.WriteHeader(200);
  w.mutable_body() = std::move(*bytes);  // the whole file: moved, not copied
}

}  // namespace ferlavo::handler
