// The connection loop as the server runs it (head up to 1 MiB, bodies up to the route's
// limit, the time-outs armed), over an in-memory stream, in front of the real router, API
// handlers, front-end handler, Host check and CORS, with a store on a temporary database
// that is emptied before every input so that the same input always meets the same state.
// Properties: the loop never throws; what it writes is a sequence of well-formed answers,
// one per request handed to the handler, and at most one refusal (400, 413, 431, 501) that
// closes; every answer the Host check lets through carries the cross-origin headers; every
// JSON answer is whole (not empty, parses, ends in a line feed); no handler throws.

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/json/parse.hpp>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/server/spa_handler.h"
#include "internal/handler/handler.h"
#include "internal/handler/middleware.h"
#include "internal/migrate/migrate.h"
#include "internal/store/store.h"
#include "platform/embed/fs.h"
#include "platform/fileserver/fileserver.h"
#include "platform/http/connection_testing.h"
#include "platform/http/router.h"
#include "tests/fuzz/fuzz_front.h"
#include "tests/fuzz/targets.h"

namespace ferlavo::fuzz {

namespace {

constexpr const char* kTarget = "fuzz_connection";
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

// The program's wiring, made once per process on a database in a temporary directory.
struct Stack {
  std::string dir;
  std::unique_ptr<store::Store> store;
  sqlite3* reset = nullptr;  // a connection of our own for emptying the tables
  http::Router router;
  std::unique_ptr<handler::Handler> api;
  std::unique_ptr<spaHandler> spa;
  http::HandlerFunc wrapped;
  http::HeadCheckFunc head_check = handler::HeadCheck({"ferlavo.example"});
  std::vector<std::string> methods;  // of the requests handed to the handler, this input

  Stack() {
    RemoveStaleDirs();
    std::string tmpl = "/tmp/ferlavo-fuzz-" + std::to_string(getpid()) + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    std::string path = dir + "/ferlavo.db";
    auto s = store::Store::New(path);
    if (!s) Fail(kTarget, "store: " + s.error().Text());
    store = std::move(*s);
    if (Status m = migrate::Run(store->db(), embed::MigrationsFS()); !m) {
      Fail(kTarget, "migrations: " + m.error().Text());
    }
    if (sqlite3_open(path.c_str(), &reset) != SQLITE_OK) Fail(kTarget, "reset connection");
    sqlite3_busy_timeout(reset, 5000);
    api = std::make_unique<handler::Handler>(handler::Handler::New(*store));
    api->RegisterRoutes(router);
    const embed::FS& front = embed::FuzzFrontFS();
    spa = std::make_unique<spaHandler>(front, fileserver::FileServer(front));
    router.Handle("/", [this](http::Request& r, http::ResponseWriter& w) { spa->ServeHTTP(r, w); });
    // In place of Recoverer: an exception out of a handler is a finding, not an answer.
    auto guard = [this](const http::HandlerFunc& next) -> http::HandlerFunc {
      return [this, next](http::Request& r, http::ResponseWriter& w) {
        methods.push_back(r.method);
        try {
          next(r, w);
        } catch (const std::exception& e) {
          Fail(kTarget, std::string("handler threw: ") + e.what());
        }
      };
    };
    wrapped = handler::Chain(router.AsHandler(),
                             {guard, handler::HostCheck({"ferlavo.example"}), handler::CORS});
  }

  ~Stack() {
    sqlite3_close_v2(reset);
    store.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // A process that crashed (the point of fuzzing) leaves its directory behind; those of
  // processes that are gone are removed.
  static void RemoveStaleDirs() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/tmp", ec)) {
      std::string name = e.path().filename().string();
      if (!name.starts_with("ferlavo-fuzz-")) continue;
      std::string pid = name.substr(13, name.find('-', 13) - 13);
      if (!pid.empty() && !std::filesystem::exists("/proc/" + pid)) {
        std::filesystem::remove_all(e.path(), ec);
      }
    }
  }

  // Back to the freshly migrated state, ids from 1 again.
  void Empty() {
    const char* sql =
        "BEGIN; DELETE FROM session_logs; DELETE FROM sessions; DELETE FROM set_exercises;"
        "DELETE FROM training_sets; DELETE FROM exercises; DELETE FROM sqlite_sequence; COMMIT;";
    char* err = nullptr;
    if (sqlite3_exec(reset, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string text = err ? err : "?";
      sqlite3_free(err);
      sqlite3_exec(reset, "ROLLBACK", nullptr, nullptr, nullptr);
      Fail(kTarget, "emptying the database: " + text);
    }
  }
};

Stack& TheStack() {
  static Stack* stack = [] {
    auto* s = new Stack();
    std::atexit([] { delete &TheStack(); });
    return s;
  }();
  return *stack;
}

// Parses one answer at the front of `out`; returns the bytes it took, 0 when none parses.
size_t ParseAnswer(std::string_view out, bool head, bhttp::response<bhttp::string_body>& msg,
                   bool& complete) {
  bhttp::response_parser<bhttp::string_body> p;
  p.body_limit(boost::none);
  p.header_limit(1u << 20);
  p.skip(head);
  p.eager(true);
  beast::error_code ec;
  size_t used = p.put(boost::asio::buffer(out.data(), out.size()), ec);
  if (ec == bhttp::error::need_more || (!ec && !p.is_done())) {
    // Only an answer without a length runs to the end of the stream.
    p.put_eof(ec);
    used = out.size();
  }
  complete = !ec && p.is_done();
  if (!complete) return 0;
  msg = p.release();
  return used;
}

}  // namespace

void Connection(std::string_view input) {
  Stack& stack = TheStack();
  stack.Empty();
  stack.methods.clear();

  bool threw = false;
  http::ConnectionConfig config;
  config.handler = stack.wrapped;
  config.body_limit = stack.router.BodyLimits();
  // As the program serves: the head check and the refusals of the handler layer.
  config.head_check = stack.head_check;
  config.refusal = handler::WriteRefusal;
  std::string out = http::ServeBytes(input, config, &threw);
  if (threw) Fail(kTarget, "the connection loop threw");

  std::string_view rest = out;
  size_t served = 0;
  bool closed = false;
  while (!rest.empty()) {
    if (closed) return Fail(kTarget, "bytes after an answer that closed the connection");
    bool handled = served < stack.methods.size();
    bool head = handled && stack.methods[served] == "HEAD";
    bhttp::response<bhttp::string_body> msg;
    bool complete = false;
    size_t used = ParseAnswer(rest, head, msg, complete);
    // The head check refuses before any handler notes the method: a refused HEAD has its
    // length but no body.
    if (used == 0 && !handled) used = ParseAnswer(rest, true, msg, complete);
    if (used == 0) return Fail(kTarget, "malformed answer: " + Quote(rest.substr(0, 200)));
    rest.remove_prefix(used);
    int status = msg.result_int();
    if (status == 100) continue;  // the interim answer to "Expect: 100-continue"
    closed = !msg.keep_alive();
    if (!handled) {
      // A refusal of the loop, or of the head check (an unknown host, a cross-site write).
      if (status != 400 && status != 403 && status != 413 && status != 421 && status != 431 &&
          status != 501 && status != 503) {
        return Fail(kTarget, "answer " + std::to_string(status) + " without a request");
      }
      if (!closed) return Fail(kTarget, "a refusal that keeps the connection");
      continue;
    }
    ++served;
    if (status != 421 &&
        msg[bhttp::field::access_control_allow_origin] != handler::kAllowedOrigin) {
      Fail(kTarget, "answer " + std::to_string(status) + " without cross-origin headers");
    }
    bool json = msg[bhttp::field::content_type] == "application/json";
    if (json && !head) {
      const std::string& body = msg.body();
      boost::system::error_code jec;
      boost::json::parse(body, jec);
      if (body.empty() || body.back() != '\n' || jec) {
        Fail(kTarget, "JSON answer " + std::to_string(status) + " not whole: " + Quote(body));
      }
    }
    if (status >= 500 && !json) Fail(kTarget, "a 5xx answer that is no error envelope");
  }
  if (served != stack.methods.size()) {
    Fail(kTarget, std::to_string(stack.methods.size()) + " requests handled but " +
                      std::to_string(served) + " answers written");
  }
}

}  // namespace ferlavo::fuzz
