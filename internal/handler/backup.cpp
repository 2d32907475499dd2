#include <time.h>

#include <memory>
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
  // Held until the file is sent or its client gone: one copy of the database on disk at most.
  std::shared_ptr<void> turn = backups_.Take(kBackupWait);
  if (!turn) {
    return writeBusy(w,
                     "Es wird gerade eine Sicherung erstellt. Bitte in einigen Sekunden "
                     "erneut versuchen.");
  }
  auto file = store_.Backup();
  if (!file) return writeServerError(w, "Fehler beim Erstellen der Sicherung", file.error());
  w.Header().Set("Content-Type", "application/vnd.sqlite3");
  w.Header().Set("Content-Disposition", "attachment; filename=\"" + BackupFileName() + "\"");
  const uint64_t size = file->size();
  w.SendFile(http::FileBody(file->Release(), size, std::move(turn)));
}

}  // namespace ferlavo::handler
