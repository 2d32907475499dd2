/*
 * Runs a FileServer in process, without a socket, and checks the status, headers and body it
 * leaves in a ResponseWriter. The fixture owns a small tree and a server over it; Serve builds a
 * request and a fresh writer, calls ServeHTTP and returns the writer for checking. Tests that need
 * a header set before the server runs build their own writer instead. Tables of cases run under
 * SCOPED_TRACE, so a failure names its case. The last test calls WriteTextError directly and needs
 * no tree.
 */
#include "platform/fileserver/fileserver.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fileserver/fileserver_testing.h"

namespace ferlavo::fileserver {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using testutil::NewRequest;

constexpr std::string_view kIndex = "<!doctype html><title>Ferlavo</title>\n";
// Twenty bytes, no two alike, so a slice shows its own offset: byte 15 is "f", and the last five
// bytes are "fghij". The range tests rely on both the length and the order.
constexpr std::string_view kApp = "0123456789abcdefghij";
constexpr std::string_view kJS = "text/javascript; charset=utf-8";
constexpr std::string_view kHTML = "text/html; charset=utf-8";
constexpr std::string_view kText = "text/plain; charset=utf-8";

// Directories come only from the paths of files: docs/sub exists because of docs/sub/f.txt. The
// names empty, blob and page have no extension, so their type must come from the content, while
// LOGO.PNG holds plain text, so image/png can come only from its name. The blob needs its explicit
// length of 4, as a view made from the literal alone would stop at the leading NUL and be empty.
const embed::FileEntry kFiles[] = {
    {"index.html", kIndex},
    {"app.js", kApp},
    {"empty", ""},
    {"blob", std::string_view("\x00\x01\x02\x03", 4)},
    {"page", "<HTML><body>hi</body></HTML>"},
    {"LOGO.PNG", "not really a png"},
    {"docs/a b&<c>.txt", "1"},
    {"docs/q\"'.txt", "2"},
    {"docs/x:y.txt", "3"},
    {"docs/#?.txt", "4"},
    {"docs/sub/f.txt", "5"},
    {"site/index.html", "<p>site</p>"},
    {"my dir/f.txt", "6"},
    {"c:d/f.txt", "7"},
};

class FileServerTest : public ::testing::Test {
 protected:
  http::ResponseWriter Serve(std::string method, std::string_view target,
                             const Headers& headers = {}) {
    http::Request r = NewRequest(std::move(method), target, headers);
    http::ResponseWriter w;
    server_.ServeHTTP(r, w);
    return w;
  }

  // Declared before the server, which keeps a pointer to it: members are built in this order and
  // destroyed in reverse, so the tree outlives its user.
  embed::FS fs_{kFiles};
  FileServer server_{fs_};
};

TEST_F(FileServerTest, PathsRedirectOrServe) {
  // An empty location means that the header must be absent, not just blank. Locations are
  // relative: "/docs/sub" goes to "sub/", which a client resolves against "/docs/". The "./" in
  // "./c:d/" keeps "c:" from being read as a URL scheme. A path that continues below a file, as in
  // "/docs/sub/f.txt/more", is a 404 rather than a redirect.
  const testutil::PathCase cases[] = {
      {"GET", "/", 200, "", kHTML, kIndex},
      {"GET", "/index.html", 301, "./", "", ""},
      {"GET", "/index.html?a=1&b=%20", 301, "./?a=1&b=%20", "", ""},
      // The rule goes by the path alone, so a missing page is redirected as well.
      {"GET", "/docs/index.html", 301, "./", "", ""},
      {"GET", "/docs", 301, "docs/", "", ""},
      {"GET", "/docs?view=1", 301, "docs/?view=1", "", ""},
      {"GET", "/docs/sub", 301, "sub/", "", ""},
      // Locations are escaped like the listing's links.
      {"GET", "/my%20dir", 301, "my%20dir/", "", ""},
      {"GET", "/c:d", 301, "./c:d/", "", ""},
      {"GET", "/my%20dir/f.txt/", 301, "../f.txt", "", ""},
      {"GET", "/app.js/", 301, "../app.js", "", ""},
      {"GET", "/site/", 200, "", kHTML, "<p>site</p>"},
      {"GET", "/docs/../app.js", 200, "", kJS, kApp},
      {"GET", "app.js", 200, "", kJS, kApp},
      {"POST", "/app.js", 200, "", kJS, kApp},
      {"DELETE", "/", 200, "", kHTML, kIndex},
      {"GET", "/missing", 404, "", kText, "404 page not found\n"},
      {"GET", "/docs/sub/f.txt/more", 404, "", kText, "404 page not found\n"},
  };
  for (const testutil::PathCase& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    testutil::ExpectAnswer(Serve(c.method, c.target), c);
  }
}

TEST_F(FileServerTest, ListingEscapesNamesForURLAndHTML) {
  auto w = Serve("GET", "/docs/");
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.Header().Get("Content-Type"), kHTML);
  // The entries are in byte order, not in the order of kFiles, and the directory sub appears once
  // with a slash. Each name is escaped twice over, in different ways: percent-encoded in the href,
  // with HTML entities in the visible text. Thus "#" becomes %23 in the link, where it would
  // otherwise start a fragment, but stays as it is in the text.
  EXPECT_EQ(w.body(),
            "<!doctype html>\n"
            "<meta name=\"viewport\" content=\"width=device-width\">\n"
            "<pre>\n"
            "<a href=\"%23%3F.txt\">#?.txt</a>\n"
            "<a href=\"a%20b&%3Cc%3E.txt\">a b&amp;&lt;c&gt;.txt</a>\n"
            "<a href=\"q%22%27.txt\">q&#34;&#39;.txt</a>\n"
            "<a href=\"sub/\">sub/</a>\n"
            "<a href=\"./x:y.txt\">x:y.txt</a>\n"
            "</pre>\n");
}

TEST_F(FileServerTest, FileHeadersKeepEarlierOnesAndCarryNoValidators) {
  for (const char* method : {"GET", "HEAD"}) {
    SCOPED_TRACE(method);
    http::Request r = NewRequest(method, "/app.js");
    http::ResponseWriter w;
    // Set before the call, as an outer CORS layer would do; Serve could not show this, since it
    // starts with an empty writer.
    w.Header().Set("Access-Control-Allow-Origin", "*");
    server_.ServeHTTP(r, w);
    EXPECT_EQ(w.status(), 200);
    EXPECT_EQ(w.Header().Get("Content-Type"), kJS);
    EXPECT_EQ(w.Header().Get("Content-Length"), "20");
    EXPECT_EQ(w.Header().Get("Accept-Ranges"), "bytes");
    EXPECT_EQ(w.Header().Get("Access-Control-Allow-Origin"), "*");
    for (const char* h : {"Last-Modified", "ETag", "Cache-Control", "Content-Encoding"}) {
      EXPECT_FALSE(w.Header().Has(h)) << h;
    }
    // The server layer drops the body of a HEAD answer; the handler answers alike.
    EXPECT_EQ(w.body(), kApp);
  }
}

TEST_F(FileServerTest, ContentTypeByExtensionThenSniffing) {
  struct Case {
    const char* target;
    std::string_view preset;  // a Content-Type set before the file server runs
    std::string_view want;
  };
  // The sniffed cases: "blob" starts with a NUL, which does not occur in text, "page" matches the
  // <HTML tag in any case, and "empty" has no binary byte and so counts as text. The preset case
  // shows that an earlier type wins even over a known extension.
  const Case cases[] = {
      {"/LOGO.PNG", "", "image/png"},  // extension, any case; the content is not looked at
      {"/docs/x:y.txt", "", kText},
      {"/empty", "", kText},
      {"/blob", "", "application/octet-stream"},
      {"/page", "", kHTML},
      {"/app.js", "application/x-custom", "application/x-custom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    http::Request r = NewRequest("GET", c.target);
    http::ResponseWriter w;
    if (!c.preset.empty()) w.Header().Set("Content-Type", c.preset);
    server_.ServeHTTP(r, w);
    EXPECT_EQ(w.status(), 200);
    EXPECT_EQ(w.Header().Get("Content-Type"), c.want);
  }
}

// "bytes=0-0,1-1,..." with `n` one-byte ranges.
std::string OneByteRanges(int n) {
  std::string spec = "bytes=";
  for (int i = 0; i < n; ++i) spec += (i ? "," : "") + std::to_string(i) + "-" + std::to_string(i);
  return spec;
}

TEST_F(FileServerTest, ByteRanges) {
  // Seventeen one-byte ranges ask for 17 bytes, fewer than the 20 in app.js, so only their number
  // can turn them down, not the rule on the total size.
  const std::string seventeen = OneByteRanges(17);
  constexpr std::string_view kNoOverlap = "invalid range: failed to overlap\n";
  constexpr std::string_view kInvalid = "invalid range\n";
  constexpr std::string_view kDate = "Sat, 01 Jan 2000 00:00:00 GMT";
  struct Case {
    const char* target;
    std::string_view range;
    std::string_view if_range;  // "" for none
    int status;
    std::string_view content_range;  // "" for none
    std::string_view body;
  };
  // In "bytes=0-15,5-19" the ranges ask for 16 + 15 = 31 bytes of a 20-byte file, hence the plain
  // 200, while "bytes=-50" is clipped to exactly 20 and stays a 206. A range on the empty file
  // overlaps nothing, yet the answer is 200 with no body instead of 416.
  const Case cases[] = {
      {"/app.js", "bytes=0-9", "", 206, "bytes 0-9/20", "0123456789"},
      {"/app.js", "bytes=-5", "", 206, "bytes 15-19/20", "fghij"},
      {"/app.js", "bytes=15-", "", 206, "bytes 15-19/20", "fghij"},
      {"/app.js", "bytes=18-100", "", 206, "bytes 18-19/20", "ij"},
      {"/app.js", "bytes=-50", "", 206, "bytes 0-19/20", kApp},
      {"/app.js", "bytes=20-", "", 416, "bytes */20", kNoOverlap},
      {"/app.js", "bytes=abc", "", 416, "", kInvalid},
      {"/app.js", "items=0-1", "", 200, "", kApp},  // an unknown unit is ignored
      {"/app.js", "bytes=5-1", "", 416, "", kInvalid},
      // More bytes asked for than the file has: the whole file instead.
      {"/app.js", "bytes=0-15,5-19", "", 200, "", kApp},
      // More ranges than any real client asks for: the whole file instead.
      {"/app.js", seventeen, "", 200, "", kApp},
      {"/app.js", "bytes=", "", 200, "", kApp},
      // No validator can match, so If-Range always turns the range off.
      {"/app.js", "bytes=0-9", "\"v1\"", 200, "", kApp},
      {"/app.js", "bytes=0-9", kDate, 200, "", kApp},
      {"/empty", "bytes=0-", "", 200, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + std::string(c.range) + " " +
                 std::string(c.if_range));
    Headers headers = {{"Range", std::string(c.range)}};
    // emplace_back builds the pair in place; push_back with braces would not compile, because the
    // conversion from string_view to string is explicit.
    if (!c.if_range.empty()) headers.emplace_back("If-Range", c.if_range);
    auto w = Serve("GET", c.target, headers);
    EXPECT_EQ(w.status(), c.status);
    EXPECT_EQ(w.Header().Get("Content-Range"), c.content_range);
    EXPECT_EQ(w.body(), c.body);
    if (c.status == 416) {
      EXPECT_EQ(w.Header().Get("Content-Type"), kText);
      EXPECT_FALSE(w.Header().Has("Content-Length"));
    } else {
      // The string_view makes this a comparison of characters; two plain const char* would compare
      // addresses.
      EXPECT_EQ(w.Header().Get("Content-Type"),
                c.target == std::string_view("/app.js") ? kJS : kText);
      // The length is that of the bytes sent: 10 for "bytes=0-9", not the file's 20.
      EXPECT_EQ(w.Header().Get("Content-Length"), std::to_string(c.body.size()));
      EXPECT_EQ(w.Header().Get("Accept-Ranges"), "bytes");
    }
  }
}

TEST_F(FileServerTest, SeveralRangesAnswerMultipart) {
  auto w = Serve("GET", "/app.js", {{"Range", "bytes=0-1, 5-6,-2"}});
  EXPECT_EQ(w.status(), 206);
  std::string_view ctype = w.Header().Get("Content-Type");
  constexpr std::string_view kPrefix = "multipart/byteranges; boundary=";
  // An ASSERT, since the boundary cut out below means nothing without this prefix.
  ASSERT_TRUE(ctype.starts_with(kPrefix)) << ctype;
  std::string boundary(ctype.substr(kPrefix.size()));
  EXPECT_EQ(boundary.size(), 60u);
  // With several ranges, Content-Range belongs to the single parts, not to the answer as a whole.
  EXPECT_FALSE(w.Header().Has("Content-Range"));
  // Builds one part without the line break that comes before a later delimiter; the expected body
  // adds that between parts, so it does not start with a blank line. The suffix range "-2" of 20
  // bytes turns up as 18-19.
  auto part = [&](std::string_view range, std::string_view data) {
    return "--" + boundary + "\r\nContent-Range: bytes " + std::string(range) +
           "/20\r\nContent-Type: text/javascript; charset=utf-8\r\n\r\n" + std::string(data);
  };
  EXPECT_EQ(w.body(), part("0-1", "01") + "\r\n" + part("5-6", "56") + "\r\n" +
                          part("18-19", "ij") + "\r\n--" + boundary + "--\r\n");
  // The length covers the delimiters and part headers too, not just the six bytes of content.
  EXPECT_EQ(w.Header().Get("Content-Length"), std::to_string(w.body().size()));

  // Up to sixteen ranges are served as asked.
  auto sixteen = Serve("GET", "/app.js", {{"Range", OneByteRanges(16)}});
  EXPECT_EQ(sixteen.status(), 206);
  // The sixteenth range is 15-15, so finding it shows that the list was not cut short.
  EXPECT_NE(sixteen.body().find("Content-Range: bytes 15-15/20"), std::string::npos);

  // A fresh boundary per answer, so content cannot forge one.
  auto again = Serve("GET", "/app.js", {{"Range", "bytes=0-1,5-6"}});
  // The type carries no ranges, so the two values can differ only in the boundary.
  EXPECT_NE(again.Header().Get("Content-Type"), ctype);
}

TEST_F(FileServerTest, ConditionalRequestsWithoutValidators) {
  struct Case {
    const char* method;
    Headers headers;
    int status;
  };
  // With no entity tag to compare, "v1" never matches: If-None-Match then lets the request through
  // and If-Match fails it. The "*" matches because the file exists, which gives 304 for GET and
  // HEAD but 412 for POST.
  const Case cases[] = {
      {"GET", {{"If-None-Match", "*"}}, 304},
      {"HEAD", {{"If-None-Match", "*"}}, 304},
      {"POST", {{"If-None-Match", "*"}}, 412},
      {"GET", {{"If-None-Match", "\"v1\""}}, 200},
      {"GET", {{"If-Match", "\"v1\""}}, 412},
      {"GET", {{"If-Match", "\"v1\", *"}}, 200},
      // No dates either: a date never matches and never fails.
      {"GET", {{"If-Modified-Since", "Sat, 01 Jan 2000 00:00:00 GMT"}}, 200},
      {"GET", {{"If-Unmodified-Since", "Sat, 01 Jan 2000 00:00:00 GMT"}}, 200},
  };
  for (const Case& c : cases) {
    // front() needs at least one header in each case.
    SCOPED_TRACE(std::string(c.method) + " " + c.headers.front().first + ": " +
                 c.headers.front().second);
    auto w = Serve(c.method, "/app.js", c.headers);
    EXPECT_EQ(w.status(), c.status);
    // Unlike the text errors, 304 and 412 come with neither a body nor a Content-Type.
    EXPECT_EQ(w.body(), c.status == 200 ? kApp : "");
    EXPECT_EQ(w.Header().Has("Content-Type"), c.status == 200);
  }
}

TEST(FileServerErrorTest, PlainTextKeepsEarlierHeadersButNotALength) {
  http::ResponseWriter w;
  w.Header().Set("Access-Control-Allow-Origin", "*");
  // A stale length: the error body is 14 bytes, and a leftover 99 would leave the client waiting
  // for more.
  w.Header().Set("Content-Length", "99");
  WriteTextError(w, "403 Forbidden", 403);
  EXPECT_EQ(w.status(), 403);
  EXPECT_EQ(w.body(), "403 Forbidden\n");
  EXPECT_EQ(w.Header().Get("Content-Type"), kText);
  EXPECT_EQ(w.Header().Get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(w.Header().Get("Access-Control-Allow-Origin"), "*");
  EXPECT_FALSE(w.Header().Has("Content-Length"));
}

}  // namespace
}  // namespace ferlavo::fileserver
