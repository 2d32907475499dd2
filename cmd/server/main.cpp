// The entry: opens the store, migrates, wires the API and the front end behind the
// middleware and serves on :8080 until the process ends. No arguments; one environment
// variable, FERLAVO_HOSTS, names further hosts to answer under. No signal handling: an
// interrupt ends the process at once and the write-ahead log keeps the database consistent
// for the next start.

#include <cstdlib>

#include "cmd/server/spa_handler.h"
#include "internal/handler/handler.h"
#include "internal/handler/middleware.h"
#include "internal/migrate/migrate.h"
#include "internal/store/store.h"
#include "platform/embed/fs.h"
#include "platform/fileserver/fileserver.h"
#include "platform/http/router.h"
#include "platform/http/server.h"
#include "platform/log/log.h"

namespace {

constexpr const char* kDatabasePath = "ferlavo.db";
constexpr const char* kAddress = ":8080";

}  // namespace

int main() {
  using namespace ferlavo;

  auto store = store::Store::New(kDatabasePath);
  if (!store) log::Fatal("Datenbank: " + store.error().Text());
  // Closed when main returns normally, which serving never does; a fatal line skips it.
  struct CloseOnReturn {
    store::Store& s;
    ~CloseOnReturn() { (void)s.Close(); }
  } close_on_return{**store};

  if (Status s = migrate::Run((*store)->db(), embed::MigrationsFS()); !s) {
    log::Fatal("Migrationen: " + s.error().Text());
  }
  log::Print("Migrationen erfolgreich");

  http::Router router;
  handler::Handler api = handler::Handler::New(**store);
  api.RegisterRoutes(router);

  const embed::FS& front = embed::StaticFS();
  spaHandler spa(front, fileserver::FileServer(front));
  router.Handle("/", [&spa](http::Request& r, http::ResponseWriter& w) { spa.ServeHTTP(r, w); });

  // Read once: the names a reverse proxy may use, besides the home network's own.
  const char* hosts = std::getenv("FERLAVO_HOSTS");
  http::HandlerFunc wrapped = handler::Chain(
      router.AsHandler(), {handler::Recoverer, handler::RequestLogger,
                           handler::HostCheck(handler::ParseHostList(hosts ? hosts : "")),
                           handler::CORS});

  log::Print(std::string("Server startet auf ") + kAddress);
  http::Server server(wrapped, router.BodyLimits());
  Status serving = server.Listen(kAddress);
  if (serving) serving = server.Serve();
  log::Fatal("Server: " + serving.error().Text());
}
