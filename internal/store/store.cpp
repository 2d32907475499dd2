#include "internal/store/store.h"

namespace ferlavo::store {

Result<std::unique_ptr<Store>> Store::New(const std::string& path) {
  // Making the pool opens nothing and cannot fail: SQLite is linked in.
  std::unique_ptr<Store> s(new Store(path));
  if (Status ping = s->db_.Ping(); !ping) {
    return Error::Wrap("Datenbank-Verbindung prüfen", ping.error());
  }
  return s;
}

Status Store::Close() { return db_.Close(); }

}  // namespace ferlavo::store
