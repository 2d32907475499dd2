/*
 * Checks how a handler over a file tree answers each kind of path: with a file, a redirect, the
 * entry page or a directory listing. Serve builds a new handler for one request and returns the
 * answer with the request, since the handler may change the request's path and the tests look at
 * that too. Expected bodies are read from the same trees through File, so the contents of an asset
 * can change without a change here.
 */
#include "cmd/server/spa_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fileserver/fileserver_testing.h"

namespace ferlavo::embed {
const FS& FrontTestFS();  // index.html and assets/ (app.js, img/logo.svg, names to escape)
const FS& BareTestFS();   // .gitkeep and CMakeLists.txt, as a build without front end
}  // namespace ferlavo::embed

namespace ferlavo {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using fileserver::testutil::NewRequest;

constexpr std::string_view kHTML = "text/html; charset=utf-8";
constexpr std::string_view kText = "text/plain; charset=utf-8";

struct Answer {
  http::Request r;  // as the request log sees it afterwards
  http::ResponseWriter w;
};

// The same tree goes in twice, once for the handler and once for the file server it wraps, so both
// must find the same names.
Answer Serve(const embed::FS& fs, std::string method, std::string_view target,
             const Headers& headers = {}) {
  http::HandlerFunc h = spaHandler(fs, fileserver::FileServer(fs));
  // The request is moved into the Answer before the call: the handler gets it by reference, and
  // its changes must land in the object that is returned.
  Answer a{NewRequest(std::move(method), target, headers), {}};
  h(a.r, a.w);
  return a;
}

// A missing name fails the test but does not end it, as ASSERT macros cannot be used in a function
// that returns a value. The caller goes on with an empty view.
std::string_view File(const embed::FS& fs, std::string_view name) {
  auto data = fs.ReadFile(name);
  EXPECT_TRUE(data) << name;
  return data ? *data : std::string_view{};
}

// A request to one of the two trees and its answer, and the path the request log then shows.
struct Case {
  const embed::FS* fs;
  fileserver::testutil::PathCase want;
  std::string_view logged_path;
};

TEST(SpaHandlerTest, PathsWithAndWithoutFrontEnd) {
  const embed::FS& front = embed::FrontTestFS();
  const embed::FS& bare = embed::BareTestFS();
  const std::string_view entry = File(front, "index.html");
  const std::string_view app = File(front, "assets/app.js");
  // Entries come in byte order: '.' (0x2E) sorts before 'C' (0x43).
  const std::string_view listing =
      "<!doctype html>\n"
      "<meta name=\"viewport\" content=\"width=device-width\">\n"
      "<pre>\n"
      "<a href=\".gitkeep\">.gitkeep</a>\n"
      "<a href=\"CMakeLists.txt\">CMakeLists.txt</a>\n"
      "</pre>\n";
  // Redirects are relative and keep the query. "./" seen from /index.html leads to "/", and
  // "assets/" seen from /assets leads to /assets/, which answers the entry page and no listing. In
  // the bare tree neither name exists, so the same two paths fall back with 200. File names are
  // looked up decoded: "a%20b%26%3Cc%3E.txt" finds "a b&<c>.txt".
  const Case cases[] = {
      {&front, {"GET", "/", 200, "", kHTML, entry}, "/"},
      {&front,
       {"GET", "/assets/app.js", 200, "", "text/javascript; charset=utf-8", app},
       "/assets/app.js"},
      {&front,
       {"GET", "/assets/img/logo.svg", 200, "", "image/svg+xml",
        File(front, "assets/img/logo.svg")},
       "/assets/img/logo.svg"},
      {&front,
       {"GET", "/assets/a%20b%26%3Cc%3E.txt", 200, "", kText, File(front, "assets/a b&<c>.txt")},
       "/assets/a b&<c>.txt"},
      {&front, {"GET", "/index.html", 301, "./", "", ""}, "/index.html"},
      {&front, {"GET", "/index.html?tab=2&x", 301, "./?tab=2&x", "", ""}, "/index.html"},
      {&front, {"GET", "/assets", 301, "assets/", "", ""}, "/assets"},
      {&front, {"GET", "/assets?x=1", 301, "assets/?x=1", "", ""}, "/assets"},
      {&front, {"GET", "/assets/", 200, "", kHTML, entry}, "/"},
      {&front, {"GET", "/sessions/12", 200, "", kHTML, entry}, "/"},
      {&front, {"GET", "/api/v1/unknown", 200, "", kHTML, entry}, "/"},
      {&front, {"POST", "/anything", 200, "", kHTML, entry}, "/"},
      {&front, {"DELETE", "/also", 200, "", kHTML, entry}, "/"},
      // A build without front end lists its tree for every page.
      {&bare, {"GET", "/", 200, "", kHTML, listing}, "/"},
      {&bare, {"GET", "/.gitkeep", 200, "", kText, ""}, "/.gitkeep"},
      {&bare,
       {"GET", "/CMakeLists.txt", 200, "", kText, File(bare, "CMakeLists.txt")},
       "/CMakeLists.txt"},
      {&bare, {"GET", "/index.html", 200, "", kHTML, listing}, "/"},
      {&bare, {"GET", "/assets", 200, "", kHTML, listing}, "/"},
      {&bare, {"GET", "/sessions/12", 200, "", kHTML, listing}, "/"},
      {&bare, {"PUT", "/anything", 200, "", kHTML, listing}, "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fs == &front ? "with" : "without") + " front end: " + c.want.method +
                 " " + c.want.target);
    Answer a = Serve(*c.fs, c.want.method, c.want.target);
    fileserver::testutil::ExpectAnswer(a.w, c.want);
    EXPECT_EQ(a.r.path, c.logged_path);
    // Where the handler falls back to "/", both forms of the path must say so; otherwise
    // /sessions/12 would survive in one of them.
    if (c.logged_path == "/") {
      EXPECT_EQ(a.r.raw_path, "/");
    }
  }
}

TEST(SpaHandlerTest, HeadAnswersTheHeadersOfGet) {
  const embed::FS& fs = embed::FrontTestFS();
  // One target for each way to a body: the entry page itself, a file, and a path that falls back.
  for (const char* target : {"/", "/assets/app.js", "/sessions/12"}) {
    SCOPED_TRACE(target);
    Answer get = Serve(fs, "GET", target);
    Answer head = Serve(fs, "HEAD", target);
    EXPECT_EQ(head.w.status(), get.w.status());
    EXPECT_EQ(head.w.Header().Get("Content-Length"), std::to_string(get.w.body().size()));
    // The loop below finds fields that HEAD lacks or changes. Equal counts also rule out a field
    // that HEAD alone sends.
    EXPECT_EQ(head.w.Header().All().size(), get.w.Header().All().size());
    for (const auto& f : get.w.Header().All()) EXPECT_EQ(head.w.Header().Get(f.name), f.value);
  }
}

TEST(SpaHandlerTest, RangeOfAnAsset) {
  const embed::FS& fs = embed::FrontTestFS();
  const std::string_view app = File(fs, "assets/app.js");
  // Both ends of a byte range are included, so 0-9 means ten bytes. A shorter file would get a
  // shorter range and make the checks below meaningless.
  ASSERT_GE(app.size(), 10u);
  Answer a = Serve(fs, "GET", "/assets/app.js", {{"Range", "bytes=0-9"}});
  EXPECT_EQ(a.w.status(), 206);
  EXPECT_EQ(a.w.body(), app.substr(0, 10));
  EXPECT_EQ(a.w.Header().Get("Content-Range"), "bytes 0-9/" + std::to_string(app.size()));
}

// Names that are no valid tree names, or that the tree does not hold, fall back to the entry
// page; the router redirects unclean paths before, but nothing here may answer 404 or 500.
TEST(SpaHandlerTest, BadPathsFallBackToTheEntryPage) {
  const embed::FS& fs = embed::FrontTestFS();
  const std::string_view entry = File(fs, "index.html");
  const std::string long_path = "/" + std::string(10000, 'x');
  // Decoded, these hold "..", a slash, a NUL, bytes that are no UTF-8, and backslashes. Names are
  // not cleaned on the way: /assets//app.js must not reach the asset, and /./index.html must not
  // get the redirect of /index.html. The last two rows before the long path's end of the table
  // also cover targets without a leading slash.
  const std::string targets[] = {
      "/..%2f",
      "/%2e%2e/%2e%2e/etc/passwd",
      "/assets/%2e%2e/index.html",
      "/assets//app.js",
      "/assets/app.js/",
      "/./index.html",
      "//",
      "",
      "/a%00b",
      "/%ff%fe",
      "..%5c..%5cwindows",
      long_path,
  };
  for (const std::string& target : targets) {
    // Cut to 40 characters, or the target of 10001 would fill the failure message.
    SCOPED_TRACE(target.substr(0, 40));
    Answer a = Serve(fs, "GET", target);
    EXPECT_EQ(a.w.status(), 200);
    EXPECT_EQ(a.w.body(), entry);
    EXPECT_EQ(a.r.path, "/");
  }
}

}  // namespace
}  // namespace ferlavo
