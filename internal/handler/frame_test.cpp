// The API frame: answer writing, path and query parsing, and the middleware chain.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "internal/handler/handler.h"
#include "internal/handler/middleware.h"
#include "internal/handler/test_api.h"
#include "platform/http/router.h"

namespace ferlavo::handler {
namespace {

// How long a request took, as the request log writes it: digits and dots, then a unit.
bool IsDuration(std::string_view s) {
  // "s" must come last, because the other units end in "s" too: tried first on "1.2ms", it would
  // leave "1.2m" and fail the digit check. A duration of a minute or more, such as "1m2.5s", is
  // rejected, since "m" is neither digit nor dot.
  for (std::string_view unit : {"ns", "µs", "ms", "s"}) {
    if (!s.ends_with(unit)) continue;
    std::string_view number = s.substr(0, s.size() - unit.size());
    return !number.empty() && number.find_first_not_of("0123456789.") == std::string_view::npos;
  }
  return false;
}

// The log's last line ends in `words` and a duration, as "GET /api/v1/exercises 1.2ms".
bool LastLineEndsWith(const std::string& log, const std::string& words) {
  // An empty log or an unfinished last line fails here, so the size minus one below cannot wrap
  // around.
  if (!log.ends_with('\n')) return false;
  std::string_view text(log.data(), log.size() - 1);
  std::string_view line = text.substr(text.rfind('\n') + 1);  // npos + 1 is 0
  // The last blank separates the request from its duration; the path before it may hold no
  // assumption about length.
  size_t at = line.rfind(' ');
  if (at == std::string_view::npos) return false;
  // The blank stays in the comparison, so `words` must stand directly before the duration: " GET
  // /" does not match a line that ends in "GET /sessions/12 1.2ms".
  return line.substr(0, at + 1).ends_with(words + " ") && IsDuration(line.substr(at + 1));
}

TEST(WriteTest, ErrorEnvelopeAndContentType) {
  http::ResponseWriter w;
  // A type set beforehand shows that writeError replaces the header instead of keeping the earlier
  // value.
  w.Header().Set("Content-Type", "text/plain");
  writeError(w, 404, "Übung <nicht> gefunden & weg");
  EXPECT_EQ(w.status(), 404);
  EXPECT_EQ(w.Header().Get("Content-Type"), "application/json");
  EXPECT_EQ(w.body(), "{\"error\":\"Übung \\u003cnicht\\u003e gefunden \\u0026 weg\"}\n");
}

// Runs the integer syntax through pathID. The pairs around both ends of the range matter most:
// 9223372036854775807 is accepted and one more is refused, and likewise on the negative side.
TEST(PathIDTest, Syntax) {
  struct Case {
    const char* value;
    std::optional<int64_t> want;
  };
  const Case cases[] = {
      {"5", 5},
      {"+5", 5},
      {"007", 7},
      {"-3", -3},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"5.0", std::nullopt},
      {"5 ", std::nullopt},
      {" 5", std::nullopt},
      {"1_000", std::nullopt},
      {"0x10", std::nullopt},
      {"abc", std::nullopt},
      {"++5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    http::Request r;
    r.path_values = {{"id", c.value}};
    auto got = pathID(r, "id");
    // ASSERT, not EXPECT: it leaves the test on a mismatch, so the dereference below is not
    // reached with an error in `got`.
    ASSERT_EQ(static_cast<bool>(got), c.want.has_value());
    if (c.want) {
      EXPECT_EQ(*got, *c.want);
    }
  }
  // A request that carries no wildcard values gives an error too, not a zero id.
  http::Request none;
  EXPECT_FALSE(pathID(none, "logId"));
}

// Each case asks for "limit" with a default of 20, so a 20 means that the value was missing, empty
// or no integer. "%2B7" decodes to "+7" and gives 7. In "limit=3;x=1&limit=8" the semicolon
// discards the whole first pair, so the second one counts and the result is 8.
TEST(QueryIntTest, FormDecodingAndDefaults) {
  struct Case {
    const char* query;
    int64_t want;
  };
  const Case cases[] = {
      {"", 20},
      {"limit=5", 5},
      {"limit=", 20},
      {"limit=abc", 20},
      {"limit=-1", -1},
      {"limit=0", 0},
      {"limit=%2B7", 7},
      {"limit=+7", 20},  // "+" is a blank after form-decoding
      {"limit=5&limit=9", 5},
      {"limit=%zz&limit=9", 9},  // a malformed pair is skipped
      {"limit=3;x=1&limit=8", 8},
      {"offset=2&limit=4", 4},
      {"limit=99999999999999999999", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    http::Request r = MakeRequest("GET", std::string("/x?") + c.query);
    EXPECT_EQ(queryInt(r, "limit", 20), c.want);
  }
  // Both decodings in one value: "+" becomes a blank and the two bytes %C3%BC become "ü".
  http::Request r = MakeRequest("GET", "/x?q=bank+dr%C3%BCcken&muscle_group=brust");
  EXPECT_EQ(queryString(r, "q"), "bank drücken");
  EXPECT_EQ(queryString(r, "muscle_group"), "brust");
  EXPECT_EQ(queryString(r, "missing"), "");
}

// Fractions lose their trailing zeros, so 2500000000 ns is "2.5s" and 2000000000 ns is "2s". From
// one minute up, smaller parts are kept even when zero, as in "1h0m0s". The last case is 3600 +
// 120 + 3 seconds and one nanosecond, which checks that no digit is lost.
TEST(FormatDurationTest, Units) {
  using std::chrono::nanoseconds;
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0s"},
      {850, "850ns"},
      {1000, "1µs"},
      {12345, "12.345µs"},
      {1234567, "1.234567ms"},
      {2000000, "2ms"},
      {2500000000, "2.5s"},
      {2000000000, "2s"},
      {62500000000, "1m2.5s"},
      {3600000000000, "1h0m0s"},
      {3723000000001, "1h2m3.000000001s"},
  };
  for (const auto& [ns, want] : cases) {
    SCOPED_TRACE(want);
    EXPECT_EQ(FormatDuration(nanoseconds(ns)), want);
  }
}

// The chain as the entry builds it, around a router with one API route and a catch-all
// that rewrites the path like the front-end handler does.
class ChainTest : public ::testing::Test {
 protected:
  ChainTest() {
    router_.Handle("GET /api/v1/exercises", [](http::Request&, http::ResponseWriter& w) {
      writeJSON(w, 200, std::vector<int64_t>{});
    });
    // The counter lets a test tell a handler that never ran from one whose answer was replaced.
    router_.Handle("POST /api/v1/exercises", [this](http::Request&, http::ResponseWriter& w) {
      ++writes_;
      w.WriteHeader(201);
    });
    router_.Handle("GET /boom", [](http::Request&, http::ResponseWriter&) {
      throw std::runtime_error("kaputt");
    });
    // Throws an int after status and body are written, so the recovery has to cope both with an
    // answer already begun and with something that is no std::exception.
    router_.Handle("GET /boom-late", [](http::Request&, http::ResponseWriter& w) {
      w.WriteHeader(202);
      w.Write("teil");
      throw 42;
    });
    // Takes what no other route matches, including a known path with an unknown method.
    router_.Handle("/", [](http::Request& r, http::ResponseWriter& w) {
      r.path = "/";
      w.Write("front");
    });
    // The order matters: a throw passes through RequestLogger before Recoverer, the outermost,
    // catches it. CORS sits inside the logger, so what it answers itself, a preflight or a
    // refusal, is still logged.
    chain_ = Chain(router_.AsHandler(), {Recoverer, RequestLogger, CORS});
  }

  struct Answer {
    http::ResponseWriter w;
    std::string log;
  };
  // Takes the request by value because the chain may change it, as the catch-all does with the
  // path. The caller's copy stays as built and can be used again.
  Answer Serve(http::Request r) {
    Answer a;
    ::testing::internal::CaptureStderr();
    // Stderr is captured just around this call. GoogleTest allows one capture at a time, so each
    // one has to be read out before the next begins.
    chain_(r, a.w);
    a.log = ::testing::internal::GetCapturedStderr();
    return a;
  }

  http::Router router_;
  http::HandlerFunc chain_;
  int writes_ = 0;
};

// The allowed origin is a fixed value, not an echo of the request's Origin header.
void ExpectCORS(const http::ResponseWriter& w) {
  EXPECT_EQ(w.Header().Get("Access-Control-Allow-Origin"), "http://localhost:5173");
  EXPECT_EQ(w.Header().Get("Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, OPTIONS");
  EXPECT_EQ(w.Header().Get("Access-Control-Allow-Headers"), "Content-Type");
}

// The second path has no route of its own, yet gets the same 204, so the answer cannot come from
// the router. Without a body there must be no Content-Type either.
TEST_F(ChainTest, OptionsIsAnsweredBeforeTheRouter) {
  for (const char* path : {"/api/v1/exercises", "/no/such/path"}) {
    SCOPED_TRACE(path);
    Answer a = Serve(MakeRequest("OPTIONS", path));
    EXPECT_EQ(a.w.status(), 204);
    EXPECT_EQ(a.w.body(), "");
    EXPECT_FALSE(a.w.Header().Has("Content-Type"));
    ExpectCORS(a.w);
    EXPECT_TRUE(LastLineEndsWith(a.log, std::string(" OPTIONS ") + path)) << a.log;
  }
  // Lower-case "options" is no preflight: it reaches the router's catch-all.
  Answer lower = Serve(MakeRequest("options", "/api/v1/exercises"));
  EXPECT_EQ(lower.w.body(), "front");
}

TEST_F(ChainTest, EveryAnswerCarriesCORSAndOneLogLine) {
  // The query and the foreign Origin are there on purpose: the log line must show the path without
  // "?q=bank", and the CORS headers must not change with the Origin.
  http::Request r = MakeRequest("GET", "/api/v1/exercises?q=bank");
  r.headers.Set("Origin", "https://example.org");
  Answer api = Serve(r);
  EXPECT_EQ(api.w.body(), "[]\n");
  ExpectCORS(api.w);
  // "YYYY/MM/DD HH:MM:SS GET /api/v1/exercises 1.2ms", the only line.
  EXPECT_TRUE(HasShape(api.log.substr(0, 20), "9999/99/99 99:99:99 ") &&
              LastLineEndsWith(api.log, " GET /api/v1/exercises") &&
              api.log.find('\n') == api.log.size() - 1)
      << api.log;
  // The log shows "/" and not "/sessions/12": the logger reads the path after the handler has run,
  // when the catch-all has already rewritten it.
  Answer front = Serve(MakeRequest("GET", "/sessions/12"));
  ExpectCORS(front.w);
  EXPECT_TRUE(LastLineEndsWith(front.log, " GET /")) << front.log;
}

// The throw unwinds past RequestLogger before it writes its line, so the PANIC line is the whole
// log. The CORS headers are still there because they were set before the handler ran.
TEST_F(ChainTest, RecovererTurnsAThrowIntoA500AndNoRequestLine) {
  Answer a = Serve(MakeRequest("GET", "/boom"));
  EXPECT_EQ(a.w.status(), 500);
  EXPECT_EQ(a.w.body(), "{\"error\":\"Interner Serverfehler\"}\n");
  EXPECT_EQ(a.w.Header().Get("Content-Type"), "application/json");
  ExpectCORS(a.w);
  EXPECT_TRUE(HasShape(a.log, "9999/99/99 99:99:99 PANIC: kaputt\n")) << a.log;
  // A status sent before the throw stays; the envelope follows what was written.
  Answer late = Serve(MakeRequest("GET", "/boom-late"));
  EXPECT_EQ(late.w.status(), 202);
  EXPECT_EQ(late.w.body(), "teil{\"error\":\"Interner Serverfehler\"}\n");
  // The thrown value is an int and has no message of its own, so just the prefix is checked.
  EXPECT_NE(late.log.find("PANIC: "), std::string::npos);
  // The chain goes on serving.
  EXPECT_EQ(Serve(MakeRequest("GET", "/api/v1/exercises")).w.status(), 200);
}

TEST_F(ChainTest, CrossSiteWritesAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  };
  const Case cases[] = {
      {"no browser headers (curl, scripts)", {}, 201},
      {"same origin", {{"Origin", "http://192.168.1.5:8080"}, {"Host", "192.168.1.5:8080"}}, 201},
      {"fetch metadata same-origin", {{"Sec-Fetch-Site", "same-origin"}}, 201},
      {"typed into the browser", {{"Sec-Fetch-Site", "none"}}, 201},
      {"development origin",
       {{"Origin", "http://localhost:5173"},
        {"Sec-Fetch-Site", "same-site"},
        {"Host", "localhost:8080"}},
       201},
      {"other site by fetch metadata", {{"Sec-Fetch-Site", "cross-site"}}, 403},
      {"same site, other port",
       {{"Sec-Fetch-Site", "same-site"}, {"Origin", "http://localhost:3000"}},
       403},
      {"other origin without fetch metadata",
       {{"Origin", "https://evil.example"}, {"Host", "localhost:8080"}},
       403},
      {"opaque origin", {{"Origin", "null"}, {"Host", "localhost:8080"}}, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http::Request r = MakeRequest("POST", "/api/v1/exercises");
    for (const auto& [k, v] : c.headers) r.headers.Set(k, v);
    // The count grows across the cases, so a refused request is compared with the count just
    // before it, not with zero.
    int before = writes_;
    Answer a = Serve(r);
    EXPECT_EQ(a.w.status(), c.status);
    ExpectCORS(a.w);
    if (c.status == 403) {
      EXPECT_EQ(a.w.body(), "{\"error\":\"Anfrage von fremder Herkunft abgelehnt\"}\n");
      EXPECT_EQ(writes_, before);  // the handler never ran
    }
    // The server asks the same from the head alone, before it reads the body, and gets the
    // very answer and log line of the chain.
    http::ResponseWriter head;
    ::testing::internal::CaptureStderr();
    // `r` is still the request as built, because Serve worked on a copy. True means that the check
    // has answered the request itself.
    const bool refused = HeadCheck({})(r, head);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused, c.status == 403);
    if (refused) {
      EXPECT_EQ(head.status(), a.w.status());
      EXPECT_EQ(head.body(), a.w.body());
      ExpectCORS(head);
      EXPECT_EQ(head.Header().Get("Content-Type"), a.w.Header().Get("Content-Type"));
      EXPECT_TRUE(LastLineEndsWith(log, " POST /api/v1/exercises")) << log;
    } else {
      // A request that passes must leave the writer untouched and the log empty, since the chain
      // still has to answer and log it.
      EXPECT_FALSE(head.wrote_header());
      EXPECT_EQ(log, "");
    }
  }
  // Reads are not refused: a cross-site GET cannot change anything.
  http::Request get = MakeRequest("GET", "/api/v1/exercises");
  get.headers.Set("Sec-Fetch-Site", "cross-site");
  EXPECT_EQ(Serve(get).w.status(), 200);
}

// The head check answers an unknown host as HostCheck does, before CORS, and lets reads,
// preflights and allowed names through.
TEST(HeadCheckTest, UnknownHostFirstThenCrossSiteWrites) {
  struct Case {
    const char* method;
    const char* host;
    const char* fetch_site;
    int status;  // 0: passes
  };
  const Case cases[] = {
      {"POST", "evil.example", "same-origin", 421},
      {"POST", "evil.example", "cross-site", 421},
      {"GET", "evil.example", "", 421},
      {"POST", "training.example.org", "same-origin", 0},
      {"POST", "192.168.1.5:8080", "cross-site", 403},
      {"OPTIONS", "192.168.1.5:8080", "cross-site", 0},
      {"GET", "192.168.1.5:8080", "cross-site", 0},
  };
  http::HeadCheckFunc check = HeadCheck({"training.example.org"});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.host + " " + c.fetch_site);
    http::Request r = MakeRequest(c.method, "/api/v1/import");
    r.headers.Set("Host", c.host);
    // An empty string stands for a request without the header, which differs from a header with an
    // empty value.
    if (*c.fetch_site) r.headers.Set("Sec-Fetch-Site", c.fetch_site);
    http::ResponseWriter w;
    ::testing::internal::CaptureStderr();
    // For an unknown host with "cross-site" both tests would refuse; 421 instead of 403 shows that
    // the host is looked at first.
    EXPECT_EQ(check(r, w), c.status != 0);
    ::testing::internal::GetCapturedStderr();
    if (c.status != 0) {
      EXPECT_EQ(w.status(), c.status);
    }
  }
}

// A limit of whole mebibytes is printed in MiB, so 64u << 20 reads "64 MiB", while 1000 is printed
// in bytes. The cases with limit 0 have texts that mention no limit.
TEST(WriteRefusalTest, GermanTextsInTheEnvelope) {
  struct Case {
    int status;
    uint64_t limit;
    const char* body;
  };
  const Case cases[] = {
      {400, 0, "{\"error\":\"Ungültige Anfrage\"}\n"},
      {413, 1 << 20, "{\"error\":\"Anfrage zu groß: höchstens 1 MiB erlaubt\"}\n"},
      {413, 64u << 20, "{\"error\":\"Anfrage zu groß: höchstens 64 MiB erlaubt\"}\n"},
      {413, 1000, "{\"error\":\"Anfrage zu groß: höchstens 1000 Bytes erlaubt\"}\n"},
      {431, 1 << 20, "{\"error\":\"Kopfzeilen zu groß: höchstens 1 MiB erlaubt\"}\n"},
      {501, 0, "{\"error\":\"Transfer-Encoding nicht unterstützt: nur chunked\"}\n"},
      {503, 0,
       "{\"error\":\"Server ausgelastet: zu viele Anfragen gleichzeitig, bitte gleich noch "
       "einmal versuchen\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    http::ResponseWriter w;
    WriteRefusal(c.status, c.limit, w);
    EXPECT_EQ(w.status(), c.status);
    EXPECT_EQ(w.Header().Get("Content-Type"), "application/json");
    EXPECT_EQ(w.body(), c.body);
  }
}

TEST(ChainOrderTest, FirstMiddlewareIsOutermostAndEmptyListIsIdentity) {
  std::string trace;
  // Three levels: a name gives a middleware, which gives a handler. `name` and `next` are captured
  // by value because the references end before the handler runs; `trace` is shared by reference so
  // that all marks write to one string.
  auto mark = [&trace](const std::string& name) {
    return [&trace, name](const http::HandlerFunc& next) -> http::HandlerFunc {
      return [&trace, name, next](http::Request& r, http::ResponseWriter& w) {
        trace += name + "(";
        next(r, w);
        trace += ")";
      };
    };
  };
  http::HandlerFunc inner = [&trace](http::Request&, http::ResponseWriter&) { trace += "h"; };
  http::HandlerFunc h = Chain(inner, {mark("a"), mark("b"), mark("c")});
  http::Request r;
  http::ResponseWriter w;
  h(r, w);
  // The brackets show the nesting: "a" opens first and closes last, around the others and the
  // inner handler.
  EXPECT_EQ(trace, "a(b(c(h)))");
  trace.clear();
  // With no middleware nothing is added around the inner handler, so its "h" stands alone.
  Chain(inner, {})(r, w);
  EXPECT_EQ(trace, "h");
}

}  // namespace
}  // namespace ferlavo::handler
