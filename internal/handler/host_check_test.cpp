/*
 * Tests the host check in two ways: by calling ParseHostList and HostAllowed on a table of names,
 * and by sending whole requests through HostCheck and CORS to a router with the API's routes. The
 * fixture builds that chain over seeded rows, so a request that slipped past the check would find
 * something to read, change or delete. One test compares a text snapshot of the tables before and
 * after; the others read status, headers and body from the writer. Requests are filled in by hand
 * and the chain is called directly, without a socket.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/handler/handler.h"
#include "internal/handler/middleware.h"
#include "internal/store/test_db.h"
#include "platform/http/router.h"

namespace ferlavo::handler {
namespace {

TEST(HostAllowedTest, HomeNetworkFormsAndConfiguredNames) {
  // Covers each clean-up step in one string: blanks around a name go, the empty piece between the
  // two commas is dropped, and "Training.TS.net." loses its final dot and its capitals.
  // HostAllowed compares with ==, so the list must come out in this form.
  const std::vector<std::string> extra = ParseHostList(" gym.example.net ,, Training.TS.net. ");
  ASSERT_EQ(extra, (std::vector<std::string>{"gym.example.net", "training.ts.net"}));
  struct Case {
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1", true},
      {"192.168.178.20:8080", true},
      {"[::1]", true},
      {"[fe80::1]:8080", true},
      {"[::ffff:192.168.0.1]:80", true},
      {"localhost", true},
      {"LOCALHOST:8080", true},
      {"app.localhost:3000", true},
      {"nas", true},
      {"raspberrypi:8080", true},
      {"nas.", true},
      {"fitness.local", true},
      {"nas.home.arpa:8080", true},
      {"server.internal", true},
      {"pi.fritz.lan", true},
      {"gym.example.net", true},
      {"GYM.example.NET:443", true},
      {"training.ts.net", true},
      {"evil.example.com", false},
      {"evil.example.com:8080", false},
      {"localhost.evil.com", false},
      {"127.0.0.1.nip.io", false},
      {"1.2.3.4.5", false},
      {"256.1.1.1", false},
      {"local", true},  // a single label like any other
      {"x.local.evil.com", false},
      {"evillan", true},
      {"evil.plan", false},
      {"sub.gym.example.net", false},
      {".local", false},
      {"[evil.com]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(HostAllowed(c.host, extra), c.allowed);
  }
}

// A page under a hostile name that resolves to this machine sends that name in Host and
// Origin and calls itself same-origin. It must get nothing from any route, and change
// nothing.
class RebindingTest : public ::testing::Test {
 protected:
  // The handler takes the store of db_, so db_ has to be constructed first; the order of the
  // member declarations sees to that.
  RebindingTest() : api_(Handler::New(db_.store())) {
    api_.RegisterRoutes(router_);
    router_.Handle("/", [](http::Request&, http::ResponseWriter& w) { w.Write("front"); });
    // HostCheck is listed first and so runs before CORS: a refused host gets neither CORS headers
    // nor the 204 for OPTIONS.
    chain_ = Chain(router_.AsHandler(), {HostCheck({"gym.example.net"}), CORS});
    // The later inserts refer to set 1 and exercise 1, so they count on empty tables numbering
    // from 1. The routes under test use the same id.
    db_.Exec(
        "INSERT INTO exercises (name, muscle_group, weight_step_kg) VALUES ('Bankdrücken', "
        "'brust', 2.5);"
        "INSERT INTO training_sets (name) VALUES ('Push');"
        "INSERT INTO set_exercises (set_id, exercise_id, position) VALUES (1, 1, 0);"
        "INSERT INTO sessions (set_id) VALUES (1);"
        "INSERT INTO session_logs (session_id, exercise_id, exercise_name, set_number, weight_kg, "
        "reps) VALUES (1, 1, 'Bankdrücken', 1, 60, 8);");
  }

  // Sends what a browser would send for a page it takes to be same-origin. With Sec-Fetch-Site
  // "same-origin" the cross-site check lets even writes pass, so a refusal here can come only from
  // the host check.
  http::ResponseWriter Serve(const std::string& method, const std::string& path,
                             const std::string& host, const std::string& body = "") {
    http::Request r;
    r.method = method;
    // No parser runs in these tests, so all three forms of the path are set by hand.
    r.target = r.raw_path = r.path = path;
    r.headers.Add("Host", host);
    r.headers.Add("Origin", "http://" + host);
    r.headers.Add("Sec-Fetch-Site", "same-origin");
    r.body = body;
    http::ResponseWriter w;
    chain_(r, w);
    return w;
  }

  // Every row of every table, as text.
  std::string Snapshot() {
    // In SQL, text joined with NULL is NULL, and group_concat leaves NULLs out. Without ifnull, a
    // row that is not deleted or a session that has not ended would drop out of the snapshot, and
    // a change to it would go unseen.
    const char* queries[] = {
        "SELECT group_concat(id || name || muscle_group || weight_step_kg || "
        "ifnull(deleted_at, '-'), ';') FROM exercises",
        "SELECT group_concat(id || name || ifnull(deleted_at, '-'), ';') FROM training_sets",
        "SELECT group_concat(set_id || exercise_id || position, ';') FROM set_exercises",
        "SELECT group_concat(id || set_id || ifnull(ended_at, '-') || note, ';') FROM sessions",
        "SELECT group_concat(id || session_id || set_number || weight_kg || reps, ';') "
        "FROM session_logs",
    };
    std::string out;
    for (const char* q : queries) out += db_.QueryText(q) + "\n";
    return out;
  }

  store::TestDB db_;
  Handler api_;
  http::Router router_;
  http::HandlerFunc chain_;
};

TEST_F(RebindingTest, HostileHostGets421EverywhereAndChangesNothing) {
  const std::string before = Snapshot();
  // The ids in these paths belong to seeded rows, so a PUT or DELETE that got through would have a
  // target. OPTIONS is listed because CORS would answer it with 204 if the host check did not come
  // first.
  const std::pair<const char*, const char*> routes[] = {
      {"GET", "/api/v1/exercises"},
      {"POST", "/api/v1/exercises"},
      {"PUT", "/api/v1/exercises/1"},
      {"DELETE", "/api/v1/exercises/1"},
      {"GET", "/api/v1/sets"},
      {"POST", "/api/v1/sets"},
      {"PUT", "/api/v1/sets/1"},
      {"DELETE", "/api/v1/sets/1"},
      {"POST", "/api/v1/sessions"},
      {"GET", "/api/v1/sessions"},
      {"GET", "/api/v1/sessions/1"},
      {"PUT", "/api/v1/sessions/1/end"},
      {"POST", "/api/v1/sessions/1/logs"},
      {"PUT", "/api/v1/sessions/1/logs/1"},
      {"DELETE", "/api/v1/sessions/1/logs/1"},
      {"GET", "/api/v1/exercises/1/last-log"},
      {"GET", "/api/v1/exercises/1/history"},
      {"GET", "/api/v1/stats/overview"},
      {"GET", "/"},
      {"GET", "/assets/app.js"},
      {"OPTIONS", "/api/v1/exercises"},
  };
  for (const auto& [method, path] : routes) {
    SCOPED_TRACE(std::string(method) + " " + path);
    // One body carries the fields of exercise, set and log writes together, so the loop needs no
    // body for each route.
    http::ResponseWriter w = Serve(method, path, "evil.example.com:8080",
                                   R"({"name":"Neu","muscle_group":"brust","weight_step_kg":2.5,)"
                                   R"("set_id":1,"exercise_ids":[1],"exercise_id":1,)"
                                   R"("set_number":2,"weight_kg":70,"reps":5})");
    EXPECT_EQ(w.status(), 421);
    EXPECT_EQ(w.Header().Get("Content-Type"), "application/json");
    // The name is reported without its port: ":8080" is cut off before the message is built.
    EXPECT_NE(w.body().find("„evil.example.com“"), std::string::npos) << w.body();
    EXPECT_NE(w.body().find("FERLAVO_HOSTS"), std::string::npos) << w.body();
  }
  // Compared once after the whole loop, so a write by any of the routes shows up here.
  EXPECT_EQ(Snapshot(), before);
}

// The phone's browser opening a refused address gets a page it can show; scripts and the
// app's own fetches keep the JSON envelope. The host is whatever the client sent, so the
// page escapes it.
TEST_F(RebindingTest, RefusedHostIsAPageForBrowsersAndJSONForAPIClients) {
  struct Case {
    const char* accept;  // nullptr: no Accept header
    bool html;
  };
  const Case cases[] = {
      {"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8", true},
      {"TEXT/HTML", true},
      {"application/json", false},
      {"*/*", false},
      {nullptr, false},
  };
  // Holds the five characters that HTML escaping has to replace: <, >, &, and both quotes.
  const std::string host = "<b>x</b>&\"'.evil.example.com";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accept ? c.accept : "(none)");
    for (const char* path : {"/", "/api/v1/exercises"}) {
      SCOPED_TRACE(path);
      // Built by hand because Serve has no way to set Accept.
      http::Request r;
      r.method = "GET";
      r.target = r.raw_path = r.path = path;
      r.headers.Add("Host", host + ":8080");
      if (c.accept) r.headers.Add("Accept", c.accept);
      http::ResponseWriter w;
      chain_(r, w);
      EXPECT_EQ(w.status(), 421);
      EXPECT_NE(w.body().find("FERLAVO_HOSTS"), std::string::npos) << w.body();
      if (c.html) {
        EXPECT_EQ(w.Header().Get("Content-Type"), "text/html; charset=utf-8");
        EXPECT_TRUE(w.body().starts_with("<!doctype html>")) << w.body();
        EXPECT_NE(w.body().find("„&lt;b&gt;x&lt;/b&gt;&amp;&#34;&#39;.evil.example.com“"),
                  std::string::npos)
            << w.body();
        EXPECT_EQ(w.body().find("<b>"), std::string::npos) << w.body();
        // The page names the host twice, in the sentence and in the sample setting; both places
        // must be escaped.
        EXPECT_NE(w.body().find("<pre>FERLAVO_HOSTS=&lt;b&gt;"), std::string::npos) << w.body();
      } else {
        EXPECT_EQ(w.Header().Get("Content-Type"), "application/json");
        EXPECT_TRUE(w.body().starts_with(R"({"error":"Unbekannter Host „\u003cb\u003ex)"))
            << w.body();
      }
    }
  }
}

TEST_F(RebindingTest, AllowedHostsAreServed) {
  // One host or more for each reason to allow: address, single label, home network suffix and
  // configured name, with and without a port.
  for (const char* host : {"localhost", "localhost:8080", "127.0.0.1:8080", "[::1]:8080", "nas",
                           "nas.local:8080", "gym.example.net", "gym.example.net:443"}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(Serve("GET", "/api/v1/exercises", host).status(), 200);
    EXPECT_EQ(Serve("GET", "/", host).body(), "front");
  }
  // A write from such a host is served too (the cross-site check has its own tests).
  EXPECT_EQ(Serve("DELETE", "/api/v1/sessions/1/logs/1", "nas.local:8080").status(), 204);
  // Without Host (HTTP/1.0) a request is served as ever.
  http::Request r;
  // The absent Host header is what lets this request through; the check does not look at the
  // version.
  r.method = "GET";
  r.target = r.raw_path = r.path = "/api/v1/exercises";
  r.version = 10;
  http::ResponseWriter w;
  chain_(r, w);
  EXPECT_EQ(w.status(), 200);
}

}  // namespace
}  // namespace ferlavo::handler
