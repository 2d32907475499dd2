/*
 * Drives the router without a network: requests are built by hand, and the answer is read from the
 * ResponseWriter. The fixture's handlers write their own pattern and wildcard values, so a body
 * shows which route ran and what it captured. Body limits and loop marks are asked for directly,
 * without running a handler. GoogleTest builds a new fixture for each test, so no routes carry
 * over. The last two tables check the path helpers that routing rests on.
 */
#include "platform/http/router.h"

#include <gtest/gtest.h>

namespace ferlavo::http {
namespace {

// Fills the fields that Match and ServeHTTP read, with the path both raw and decoded. A target
// that does not decode fails the test here, so malformed escapes belong in the PercentDecode
// table.
Request MakeRequest(std::string method, const std::string& target) {
  Request r;
  r.method = std::move(method);
  r.target = target;
  size_t q = target.find('?');
  r.raw_path = target.substr(0, q);
  r.raw_query = q == std::string::npos ? "" : target.substr(q + 1);
  EXPECT_TRUE(PercentDecode(r.raw_path, r.path));
  return r;
}

// Each route answers with its own name and the wildcard values it saw.
class RouterTest : public ::testing::Test {
 protected:
  void Add(const std::string& pattern) {
    // The pattern is captured by value because the handler lives on in the router after Add
    // returns.
    router_.Handle(pattern, [pattern](Request& r, ResponseWriter& w) {
      std::string out = pattern;
      for (const auto& [k, v] : r.path_values) out += " " + k + "=" + v;
      w.Write(out);
    });
  }
  ResponseWriter Serve(const std::string& method, const std::string& target) {
    Request r = MakeRequest(method, target);
    ResponseWriter w;
    router_.ServeHTTP(r, w);
    return w;
  }
  Router router_;
};

TEST_F(RouterTest, MostSpecificPatternWinsWhateverTheOrder) {
  Add("/");  // registered first on purpose
  Add("GET /api/v1/exercises/{id}/history");
  Add("PUT /api/v1/sessions/{id}/logs/{logId}");
  Add("GET /api/v1/exercises");
  Add("PUT /api/v1/exercises/{id}");
  Add("GET /api/v1/stats/overview");
  struct Case {
    const char* method;
    const char* target;
    const char* body;
  };
  // The cases that expect "/" fell through to the catch-all: a known path with another method is
  // no error while "/" is registered. "get" shows that methods are compared with case, and "%20"
  // that a lone space is enough for a wildcard.
  const Case cases[] = {
      {"GET", "/api/v1/exercises", "GET /api/v1/exercises"},
      {"HEAD", "/api/v1/exercises", "GET /api/v1/exercises"},
      {"POST", "/api/v1/exercises", "/"},
      {"GET", "/api/v1/exercises/", "/"},
      {"GET", "/api/v1/exercises/7", "/"},
      {"PUT", "/api/v1/exercises/7", "PUT /api/v1/exercises/{id} id=7"},
      {"PUT", "/api/v1/exercises/a%2Fb", "PUT /api/v1/exercises/{id} id=a/b"},
      {"PUT", "/api/v1/exercises/%20", "PUT /api/v1/exercises/{id} id= "},
      {"PATCH", "/api/v1/exercises/7", "/"},
      {"GET", "/api/v1/exercises/3/history", "GET /api/v1/exercises/{id}/history id=3"},
      {"PUT", "/api/v1/sessions/1/logs/2", "PUT /api/v1/sessions/{id}/logs/{logId} id=1 logId=2"},
      {"DELETE", "/api/v1/stats/overview", "/"},
      {"get", "/api/v1/stats/overview", "/"},
      {"GET", "/api/v1/unknown", "/"},
      {"GET", "/", "/"},
      {"OPTIONS", "/anything/at/all", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    ResponseWriter w = Serve(c.method, c.target);
    EXPECT_EQ(w.status(), 200);
    EXPECT_EQ(w.body(), c.body);
  }
}

TEST_F(RouterTest, UncleanPathsRedirectBeforeAnyHandler) {
  // "/" fits every target below, so without the redirect a handler would answer 200.
  Add("/");
  Add("GET /api/v1/exercises");
  struct Case {
    const char* target;
    const char* location;
  };
  // The expected locations are exact: the query stays, "/a//b/" keeps its last slash, and surplus
  // ".." stops at the root.
  const Case cases[] = {
      {"/api/v1//exercises", "/api/v1/exercises"},
      {"/api/v1/./exercises?q=bank", "/api/v1/exercises?q=bank"},
      {"/api/v1/x/../exercises", "/api/v1/exercises"},
      {"/a/%2e%2e/b", "/b"},
      {"/../../etc/passwd", "/etc/passwd"},
      {"//", "/"},
      {"/a//b/", "/a/b/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ResponseWriter w = Serve("GET", c.target);
    EXPECT_EQ(w.status(), 301);
    EXPECT_EQ(w.Header().Get("Location"), c.location);
  }
}

TEST_F(RouterTest, DuplicatePatternIsRefused) {
  Add("GET /x/{id}");
  // Only the wildcard's name differs, which does not make a new pattern; another method does.
  EXPECT_THROW(Add("GET /x/{other}"), std::invalid_argument);
  EXPECT_NO_THROW(Add("PUT /x/{id}"));
}

TEST_F(RouterTest, BodyLimitFollowsTheRouteWhicheverIsDeclaredFirst) {
  // The wildcard is {name} here and {id} in the route, so this also checks that names do not count
  // when a limit is tied to its route.
  router_.LimitBody("POST /big/{name}", 64 << 20);  // before its route exists
  Add("/");
  Add("POST /big/{id}");
  Add("POST /small");
  Add("PUT /late");
  router_.LimitBody("PUT /late", 2 << 20);  // after
  struct Case {
    const char* method;
    const char* target;
    uint64_t limit;
  };
  // "x%2Fy" is one segment and keeps the large limit; "x/y" is two, reaches "/" and gets the
  // default, as does PUT on the same path.
  const Case cases[] = {
      {"POST", "/big/x", 64 << 20},
      {"POST", "/big/x%2Fy", 64 << 20},
      {"PUT", "/big/x", kDefaultBodyLimit},
      {"POST", "/big/x/y", kDefaultBodyLimit},
      {"POST", "/small", kDefaultBodyLimit},
      {"PUT", "/late", 2 << 20},
      {"POST", "/nowhere", kDefaultBodyLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    EXPECT_EQ(router_.BodyLimit(MakeRequest(c.method, c.target)), c.limit);
  }
}

// Only the routes declared so run on the loop, matched as requests are (HEAD by GET).
TEST_F(RouterTest, RunOnLoopFollowsTheRoute) {
  Add("GET /list");
  Add("GET /list/{id}");
  Add("POST /list");
  Add("GET /list/{id}/scan");
  router_.RunOnLoop("GET /list");
  router_.RunOnLoop("GET /list/{key}");
  struct Case {
    const char* method;
    const char* target;
    bool on_loop;
  };
  // "/list/7/scan" has a route that was not marked. "/nowhere" has none at all, since this test
  // registers no catch-all, and that must give false as well.
  const Case cases[] = {
      {"GET", "/list", true},   {"HEAD", "/list", true},        {"GET", "/list/7", true},
      {"POST", "/list", false}, {"GET", "/list/7/scan", false}, {"GET", "/nowhere", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    EXPECT_EQ(router_.OnLoop(MakeRequest(c.method, c.target)), c.on_loop);
  }
}

TEST(CleanPathTest, Table) {
  // "/a/." loses its end because the input's last character is a dot, not a slash, while "/a/b/"
  // keeps its slash.
  const std::pair<const char*, const char*> cases[] = {
      {"", "/"},          {"/", "/"},        {"/a/b", "/a/b"},       {"/a/b/", "/a/b/"},
      {"/a/./b", "/a/b"}, {"/a/../b", "/b"}, {"/..", "/"},           {"/a/..", "/"},
      {"/a/.", "/a"},     {"///a", "/a"},    {"/a/b/../../..", "/"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(CleanPath(in), want);
  }
}

TEST(PercentDecodeTest, Table) {
  struct Case {
    const char* in;
    bool plus;
    bool ok;
    const char* out;
  };
  // "+" becomes a space only when `plus` is set. "%4" and "%" end before their two hex digits and
  // must fail, as "%zz" does for digits that are not hex.
  const Case cases[] = {
      {"a%20b", false, true, "a b"}, {"a+b", false, true, "a+b"}, {"a+b", true, true, "a b"},
      {"%C3%BC", false, true, "ü"},  {"%zz", false, false, ""},   {"%4", false, false, ""},
      {"%", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out;
    EXPECT_EQ(PercentDecode(c.in, out, c.plus), c.ok);
    // After a failure the output is not checked, so callers should not build on what it holds.
    if (c.ok) {
      EXPECT_EQ(out, c.out);
    }
  }
}

}  // namespace
}  // namespace ferlavo::http
