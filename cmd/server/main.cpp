// The entry: opens the store, migrates, wires the API and the front end behind the
// middleware and serves on :8080. SIGINT and SIGTERM stop it in order: no new requests,
// those under way finish (for at most kGrace), the store is closed so that SQLite moves
// the write-ahead log into ferlavo.db and removes the -wal and -shm files, and then the
// signal ends the process by its default action, so callers see the same exit status as
// before, and no further log line is written. An import or backup that is still running when
// the grace is over is cancelled, so that the stop stays within the grace. After the start
// lines a check of the whole file runs beside serving and logs damage it finds.
// `ferlavo --version` prints the version and exits. Environment: FERLAVO_HOSTS names further
// hosts to answer under, FERLAVO_LISTEN the one address to listen on (every address
// otherwise), FERLAVO_MEMORY_BUDGET the MiB that clients may make the server hold (a
// quarter of the cgroup's memory limit, or of the machine's memory, otherwise).

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "cmd/server/spa_handler.h"
#include "internal/handler/handler.h"
#include "internal/handler/middleware.h"
#include "internal/migrate/migrate.h"
#include "internal/store/store.h"
#include "internal/version/version.h"
#include "platform/embed/fs.h"
#include "platform/fileserver/fileserver.h"
#include "platform/http/memory_budget.h"
#include "platform/http/router.h"
#include "platform/http/server.h"
#include "platform/log/log.h"

namespace {

using namespace ferlavo;

constexpr const char* kDatabasePath = "ferlavo.db";
constexpr const char* kPort = "8080";
// How long requests under way may take to finish after a stop signal.
constexpr std::chrono::seconds kGrace{5};

// The address to listen on: ":8080" (every address) unless FERLAVO_LISTEN names one IP
// address, such as 127.0.0.1 or ::1 behind a reverse proxy on the same machine.
Result<std::string> ListenAddress(const char* setting) {
  std::string_view text = setting ? setting : "";
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return std::string(":") + kPort;
  std::string host(text);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  unsigned char bytes[16];
  if (inet_pton(AF_INET, host.c_str(), bytes) == 1) return host + ":" + kPort;
  if (inet_pton(AF_INET6, host.c_str(), bytes) == 1) return "[" + host + "]:" + kPort;
  return Error("FERLAVO_LISTEN=„" + std::string(text) +
               "“ ist keine IP-Adresse (etwa 127.0.0.1 oder ::1)");
}

// SIGINT and SIGTERM, leaving out one that the process was started with ignored (a shell
// starts background commands so for SIGINT): it stays ignored, as before.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&set, sig);
  }
  return set;
}

// Ends the process by `sig` with its default action, as if no handler had been installed.
[[noreturn]] void RaiseDefault(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);  // not reached: the default action of both signals ends the process
}

}  // namespace

int main(int argc, char** argv) {
  // The one argument: print the version and stop, without touching the database or port.
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "ferlavo " << version::Version() << std::endl;
    return 0;
  }

  // Blocked here, before any thread exists, so every later thread inherits the mask and
  // the signals wait for the watcher below instead of ending the process mid-write. One
  // that arrives during start-up waits until serving begins.
  sigset_t stop_signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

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
  // The front end's files are in memory: nothing to wait for.
  router.RunOnLoop("/");

  // Read once: the names a reverse proxy may use, besides the home network's own.
  const char* hosts = std::getenv("FERLAVO_HOSTS");
  http::HandlerFunc wrapped = handler::Chain(
      router.AsHandler(),
      {handler::Recoverer, handler::RequestLogger,
       handler::HostCheck(handler::ParseHostList(hosts ? hosts : "")), handler::CORS});

  Result<std::string> address = ListenAddress(std::getenv("FERLAVO_LISTEN"));
  if (!address) log::Fatal("Server: " + address.error().Text());
  Result<http::BudgetSizing> budget = http::SizeBudgetForProcess();
  if (!budget) log::Fatal("Server: " + budget.error().Text());

  log::Print("Server startet auf " + *address);
  http::Server server(wrapped, router.BodyLimits());
  // The checks that need no body run before it is read; the server's own refusals speak
  // the API's language.
  server.SetHeadCheck(handler::HeadCheck(handler::ParseHostList(hosts ? hosts : "")));
  server.SetRefusals(handler::WriteRefusal);
  server.SetMemoryBudget(budget->bytes);
  server.SetOnLoop(router.OnLoopRoutes());
  Status serving = server.Listen(*address);
  if (!serving) log::Fatal("Server: " + serving.error().Text());
  log::Print("Version " + std::string(version::Version()));

  // Damage that no request has met yet is told now, beside serving: the check reads the
  // whole file, which must not hold up the first request.
  std::atomic<int> stop_signal{0};
  std::thread check([&s = **store, &stop_signal] {
    Status c = s.QuickCheck();
    if (!c && stop_signal.load() == 0) {
      log::Print(handler::ServerErrorLine("Prüfung beim Start", c.error()));
    }
  });

  std::mutex served_mu;
  std::condition_variable served_cv;
  bool served = false;
  std::thread watcher([&] {
    int sig = 0;
    if (sigwait(&stop_signals, &sig) != 0) return;
    stop_signal.store(sig);
    // No new connections or requests; those under way get kGrace; then every connection
    // is closed and Serve returns.
    server.Shutdown(kGrace);
    // An import or a backup still running when the grace is over would keep the process
    // past the service manager's stop time-out: it is cancelled then, an import rolled back
    // whole.
    std::unique_lock lock(served_mu);
    if (!served_cv.wait_for(lock, kGrace, [&] { return served; })) (*store)->Cancel();
  });

  serving = server.Serve();
  {
    std::lock_guard lock(served_mu);
    served = true;
  }
  served_cv.notify_all();
  if (int sig = stop_signal.load(); sig != 0) {
    watcher.join();
    (*store)->Cancel();
    check.join();
    (void)(*store)->Close();
    RaiseDefault(sig);
  }
  log::Fatal("Server: " + serving.error().Text());
}
