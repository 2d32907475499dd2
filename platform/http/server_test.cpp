/*
 * Checks the HTTP server at two levels. The first group of tests feeds raw request bytes through
 * ServeBytes with a ConnectionConfig built in the test, then inspects the answer bytes and the
 * list of paths that reached the handler, so framing and limits are tested without a socket. The
 * second group starts a real Server on a loopback port, runs Serve on a second thread and talks to
 * it with blocking client sockets. There the order matters: Listen comes before Serve, and
 * Shutdown must come before waiting for Serve's result, which otherwise never arrives.
 */
#include "platform/http/server.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/http/connection_testing.h"
#include "platform/http/memory_budget.h"

namespace ferlavo::http {
namespace {

// Echoes method, path and body; HEAD gets the same answer without body from the server.
void Echo(Request& r, ResponseWriter& w) {
  if (r.path == "/throw") throw std::runtime_error("boom");
  w.Header().Set("Content-Type", "text/plain");
  // Tests search for this exact layout, and one counts its bytes, so a change here breaks
  // expectations further down.
  w.Write(r.method + " " + r.path + " q=" + r.raw_query + " body=" + r.body);
}

// The server's own refusals as an envelope naming the status and the limit.
void TestRefusal(int status, uint64_t limit, ResponseWriter& w) {
  w.Header().Set("Content-Type", "application/json");
  // Status and limit both go into the text so that a test can tell which limit was applied, as in
  // "413 limit 1048576".
  w.Write("{\"error\":\"" + std::to_string(status) + " limit " + std::to_string(limit) + "\"}\n");
}

// The loop over an in-memory stream fed with `input`; `handled` gets the path of every
// request that reached the handler.
std::string Converse(const std::string& input, std::vector<std::string>* handled = nullptr,
                     BodyLimitFunc limit = {}, HeadCheckFunc head_check = {}) {
  // The configuration is built afresh for each call, so no state passes from one conversation to
  // the next except through `handled`, which is appended to and never cleared here.
  ConnectionConfig config;
  config.handler = [handled](Request& r, ResponseWriter& w) {
    // Recorded before Echo runs, so that a request whose handler throws would still count as
    // having reached it.
    if (handled) handled->push_back(r.path);
    Echo(r, w);
  };
  config.body_limit = std::move(limit);
  config.head_check = std::move(head_check);
  config.refusal = TestRefusal;
  return ServeBytes(input, config);
}

TEST(ConnectionTest, KeepAliveServesRequestsInOrder) {
  // All four requests are in the input from the start, so the later ones are already waiting while
  // the first is handled. The chunks "de" and "f" must come out joined as "def".
  std::string out = Converse(
      "GET /a?x=1 HTTP/1.1\r\nHost: h\r\n\r\n"
      "POST /b HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc"
      "POST /c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: "
      "chunked\r\n\r\n2\r\nde\r\n1\r\nf\r\n0\r\n\r\n"
      "HEAD /d HTTP/1.1\r\nHost: h\r\n\r\n");
  size_t first = out.find("GET /a q=x=1 body=");
  size_t second = out.find("POST /b q= body=abc");
  size_t third = out.find("POST /c q= body=def");
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(second, std::string::npos) << out;
  ASSERT_NE(third, std::string::npos) << out;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  // The HEAD answer carries the length of the GET body but no body.
  size_t head = out.rfind("HTTP/1.1 200 OK");
  // The last status line belongs to the HEAD answer. Its GET body would be "HEAD /d q= body=",
  // which is 16 bytes.
  EXPECT_NE(out.find("Content-Length: 16", head), std::string::npos) << out.substr(head);
  EXPECT_TRUE(out.ends_with("\r\n\r\n")) << out;
}

// Encodes `total` bytes in chunks of at most `chunk`, then adds the closing zero chunk. For
// 1048576 bytes in chunks of 60000 that makes 17 full chunks (1020000 bytes) and a last one of
// 28576, whose size line reads "6fa0". `chunk` must not be zero, or the loop would not advance; a
// `total` of zero gives just the closing chunk.
std::string Chunked(size_t total, size_t chunk) {
  std::string out;
  char size[32];
  for (size_t sent = 0; sent < total; sent += chunk) {
    size_t n = std::min(chunk, total - sent);
    // snprintf returns the number of characters written, which becomes the string's length. Both
    // arguments are evaluated before the constructor reads the buffer, so it is filled by then.
    out += std::string(size, std::snprintf(size, sizeof size, "%zx\r\n", n));
    out += std::string(n, 'b') + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// Each request either is served and the connection goes on, or is refused with its status,
// the connection closed and nothing after it run: not the request that follows, and not a
// request hidden in its body.
TEST(ConnectionTest, FramingAndLimits) {
  // A complete request put where a body would be: if the server misjudged where the refused
  // request ends, this path would show up in `handled`.
  const std::string kSmuggled = "GET /smuggled HTTP/1.1\r\nHost: h\r\n\r\n";
  // Sized for the head limit of 1 MiB: two such fields make 768 KiB and pass, three make 1152 KiB
  // and do not.
  const std::string big(384 << 10, 'v');
  struct Case {
    const char* name;
    std::string input;
    int status;  // 200: served
  };
  // The limits are tested on both sides: 1048576 bytes of body are served and 1048577 refused,
  // announced or chunked. "gzip, chunked" gets 501 instead of 400 because chunked comes last, so
  // the body's end is known and just the coding is unsupported.
  const Case cases[] = {
      {"garbage", "NOT HTTP\r\n\r\n", 400},
      {"bad escape", "GET /a%zz HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"no host in 1.1", "GET / HTTP/1.1\r\n\r\n", 400},
      {"two hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"host with a blank", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", 400},
      {"host with a bad port", "GET / HTTP/1.1\r\nHost: a:8x\r\n\r\n", 400},
      {"host of slashes", "GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", 400},
      {"host with brackets", "GET / HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n", 200},
      {"asterisk with GET", "GET * HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"asterisk with OPTIONS", "OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n", 200},
      {"gzip", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n\r\n" + kSmuggled, 400},
      {"identity", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: identity\r\n\r\n" + kSmuggled,
       400},
      {"chunked then identity",
       "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked, identity\r\n\r\n" + kSmuggled,
       400},
      {"xchunked", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: xchunked\r\n\r\n" + kSmuggled,
       400},
      {"chunked twice",
       "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: "
       "chunked\r\n\r\n0\r\n\r\n",
       400},
      {"length beside chunked",
       "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\nTransfer-Encoding: "
       "chunked\r\n\r\n0\r\n\r\n",
       400},
      {"gzip then chunked",
       "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501},
      {"gzip then chunked twice",
       "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip, chunked, chunked\r\n\r\n0\r\n\r\n",
       400},
      {"chunked in capitals",
       "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: CHUNKED\r\n\r\n0\r\n\r\n", 200},
      {"body of 1 MiB",
       "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1048576\r\n\r\n" + std::string(1 << 20, 'b'),
       200},
      {"announced body over 1 MiB", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1048577\r\n\r\n",
       413},
      {"chunked body of 1 MiB",
       "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked(1 << 20, 60000),
       200},
      {"chunked body over 1 MiB",
       "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n" +
           Chunked((1 << 20) + 1, 60000) + kSmuggled,
       413},
      {"two fields of 384 KiB",
       "GET / HTTP/1.1\r\nHost: h\r\nX-A: " + big + "\r\nX-B: " + big + "\r\n\r\n", 200},
      {"head over 1 MiB",
       "GET / HTTP/1.1\r\nHost: h\r\nX-A: " + big + "\r\nX-B: " + big + "\r\nX-C: " + big +
           "\r\n\r\n",
       431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> handled;
    // The request appended to each input shows the connection's fate: a served case must hand two
    // requests to the handler, a refused one none.
    std::string out = Converse(c.input + "GET /after HTTP/1.1\r\nHost: h\r\n\r\n", &handled);
    std::string status_line = "HTTP/1.1 " + std::to_string(c.status) + " ";
    // Only the start of the output is printed, since a served body of 1 MiB is echoed back whole.
    EXPECT_TRUE(out.starts_with(status_line)) << out.substr(0, 300);
    if (c.status == 200) {
      // Must be an ASSERT, because the next line indexes the second element.
      ASSERT_EQ(handled.size(), 2u);
      EXPECT_EQ(handled[1], "/after");
      continue;
    }
    // The message is evaluated only on failure, when there is an element, so front() is never
    // called on an empty vector.
    EXPECT_TRUE(handled.empty()) << handled.front();
    size_t end = out.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    std::string head = out.substr(0, end);
    EXPECT_NE(head.find("Connection: close"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Type: application/json"), std::string::npos) << head;
    // One answer, a German error envelope, and nothing after it.
    std::string body = out.substr(end + 4);
    EXPECT_TRUE(body.starts_with("{\"error\":\"") && body.ends_with("\"}\n")) << body;
    // The search starts at 1 to step over the answer's own status line at 0; any other hit would
    // be a second answer.
    EXPECT_EQ(out.find("HTTP/1.1", 1), std::string::npos);
  }
}

TEST(ConnectionTest, RouteDeclaredLimitsHoldForTheirRequestsOnly) {
  auto limit = [](const Request& r) -> uint64_t {
    return r.path == "/import" ? uint64_t{4} << 20 : kDefaultBodyLimit;
  };
  // 3 MiB (3145728 bytes) lies between the two limits: below the 4 MiB of /import and above the
  // default that /other gets.
  const std::string body(3 << 20, 'b');
  std::vector<std::string> handled;
  std::string out =
      Converse("POST /import HTTP/1.1\r\nHost: h\r\nContent-Length: 3145728\r\n\r\n" + body +
                   "POST /other HTTP/1.1\r\nHost: h\r\nContent-Length: " + "3145728\r\n\r\n" + body,
               &handled, limit);
  EXPECT_EQ(handled, std::vector<std::string>{"/import"});
  size_t refusal = out.find("HTTP/1.1 413 ");
  ASSERT_NE(refusal, std::string::npos) << out.substr(0, 200);
  // The refusal must name the default limit, not the one computed for the request before it on the
  // same connection.
  EXPECT_NE(out.find("413 limit 1048576", refusal), std::string::npos) << out.substr(refusal);
}

// A head the check refuses is answered from its head alone: the handler never runs and the
// body is never read, not even as the next request.
TEST(ConnectionTest, HeadCheckAnswersBeforeTheBody) {
  std::vector<std::string> seen_bodies;
  // Returning true means the check has written the answer itself; false lets the request go on to
  // its body and the handler.
  HeadCheckFunc check = [&seen_bodies](Request& r, ResponseWriter& w) {
    // Kept to prove the order: the body must still be empty when the check runs, even though its
    // bytes are already in the input.
    seen_bodies.push_back(r.body);
    if (r.path != "/refused") return false;
    w.WriteHeader(403);
    w.Write("no");
    return true;
  };
  // The announced length matches this text exactly, so the body is itself a well-formed request
  // that would run if the server went on reading.
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: h\r\n\r\n";
  std::vector<std::string> handled;
  std::string out = Converse("POST /refused HTTP/1.1\r\nHost: h\r\nContent-Length: " +
                                 std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled,
                             &handled, {}, check);
  EXPECT_TRUE(out.starts_with("HTTP/1.1 403 Forbidden\r\n")) << out;
  EXPECT_NE(out.find("Connection: close"), std::string::npos);
  EXPECT_TRUE(out.ends_with("\r\n\r\nno")) << out;
  EXPECT_TRUE(handled.empty());
  // One entry means the check ran once, so the hidden request did not reach it as a head either.
  EXPECT_EQ(seen_bodies, std::vector<std::string>{""});
  // One that passes is served as ever.
  out =
      Converse("POST /ok HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nhi", &handled, {}, check);
  EXPECT_NE(out.find("POST /ok q= body=hi"), std::string::npos) << out;
}

// Without room in the budget a request is refused with 503 and Retry-After, one that fits
// is served, and everything is given back when the connection ends.
TEST(ConnectionTest, MemoryBudgetRefusesWhatDoesNotFit) {
  // The configuration holds a plain pointer to the budget, so the budget has to outlive each
  // conversation.
  MemoryBudget budget(256 << 10);
  ConnectionConfig config;
  config.handler = Echo;
  config.refusal = TestRefusal;
  config.budget = &budget;
  std::string out =
      ServeBytes("POST /small HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc", config);
  EXPECT_NE(out.find("body=abc"), std::string::npos) << out;
  // The budget is shared by all the conversations here, so anything left over would also distort
  // the cases that follow.
  EXPECT_EQ(budget.used(), 0u);
  // 200 KiB is well under the 1 MiB body limit, so the answer cannot be a 413. It is also under
  // the budget's 256 KiB taken alone, so this case depends on what else is counted for the
  // connection.
  const std::string body(200 << 10, 'b');
  out =
      ServeBytes("POST /big HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\n\r\n" + body,
                 config);
  EXPECT_TRUE(out.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << out.substr(0, 200);
  EXPECT_NE(out.find("Retry-After: "), std::string::npos);
  EXPECT_NE(out.find("{\"error\":\"503"), std::string::npos);
  // Larger than the whole budget yet below the head limit, so the refusal has to be 503 and not
  // 431.
  const std::string field(300 << 10, 'h');
  out = ServeBytes("GET /head HTTP/1.1\r\nHost: h\r\nX-Big: " + field + "\r\n\r\n", config);
  EXPECT_TRUE(out.starts_with("HTTP/1.1 503 ")) << out.substr(0, 200);
  EXPECT_EQ(budget.used(), 0u);
}

TEST(ConnectionTest, Http10ClosesUnlessAskedToKeepAlive) {
  // No Host field is needed in HTTP/1.0, and without keep-alive the second request must stay
  // unanswered although its bytes are there.
  std::string out = Converse("GET /a HTTP/1.0\r\n\r\nGET /b HTTP/1.0\r\n\r\n");
  EXPECT_NE(out.find("GET /a"), std::string::npos);
  EXPECT_EQ(out.find("GET /b"), std::string::npos);
  std::string kept =
      Converse("GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /b HTTP/1.0\r\n\r\n");
  EXPECT_NE(kept.find("GET /b"), std::string::npos);
}

TEST(ConnectionTest, ExpectContinueIsAnsweredUnlessTheBodyIsRefused) {
  std::string out = Converse(
      "POST /u HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nhi");
  // The interim answer comes first, then the final one, on the same stream.
  EXPECT_TRUE(out.starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK")) << out;
  EXPECT_NE(out.find("body=hi"), std::string::npos);
  std::string refused = Converse(
      "POST /u HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 2000000\r\n\r\n");
  // 2000000 exceeds the limit of 1048576, and since the output starts with the 413, the client was
  // not first told to go on and send the body.
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 413 ")) << refused;
}

TEST(ConnectionTest, ThrowingHandlerEndsOnlyItsConnection) {
  // Starts as true so that the final check shows ServeBytes reported the outcome. No bytes are
  // expected, not even an error answer.
  bool threw = true;
  ConnectionConfig config;
  config.handler = Echo;
  EXPECT_EQ(ServeBytes("GET /throw HTTP/1.1\r\nHost: h\r\n\r\n", config, &threw), "");
  EXPECT_FALSE(threw);
}

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Blocking calls need no running io_context, but `io` must outlive the returned socket. A failed
// connect throws.
tcp::socket Connect(asio::io_context& io, uint16_t port) {
  tcp::socket s(io);
  s.connect({asio::ip::make_address("127.0.0.1"), port});
  return s;
}

// Everything the server sends until it closes.
std::string ReadAll(tcp::socket& s) {
  // Returns on end of file or any other error, so a reset looks like a normal close. It blocks
  // until then: a request read this way should ask for "Connection: close" or use HTTP/1.0, unless
  // the server is being shut down.
  std::string out;
  boost::system::error_code ec;
  char buf[4096];
  while (!ec) {
    size_t n = s.read_some(asio::buffer(buf), ec);
    out.append(buf, n);
  }
  return out;
}

// Has its own io_context, so several threads can call it at once.
std::string RoundTrip(uint16_t port, const std::string& request) {
  asio::io_context io;
  tcp::socket s = Connect(io, port);
  asio::write(s, asio::buffer(request));
  return ReadAll(s);
}

// A server on an ephemeral loopback port, served on a thread of its own.
struct Running {
  // Listening before the thread starts means Port() is valid once the constructor returns, and
  // clients can connect even if Serve has not begun accepting: the kernel queues them. The thread
  // holds `this`, so the object must stay where it is.
  explicit Running(HandlerFunc h) : server(std::move(h)) {
    EXPECT_TRUE(server.Listen("127.0.0.1:0"));
    served = std::async(std::launch::async, [this] { return server.Serve(); });
  }
  // A test that has already taken the result with get() leaves the future invalid, hence the
  // check. Calling Shutdown a second time is harmless, since the first call counts.
  ~Running() {
    server.Shutdown(std::chrono::milliseconds(500));
    if (served.valid()) served.wait();
  }
  // Declared before the future, so it is destroyed after it and outlives the serving thread.
  Server server;
  std::future<Status> served;
};

TEST(ServerTest, ServesOnLoopbackAndReportsTakenPort) {
  Running r(Echo);
  uint16_t port = r.server.Port();
  ASSERT_NE(port, 0);
  std::string out = RoundTrip(port, "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(out.starts_with("HTTP/1.1 200 OK\r\n")) << out;
  EXPECT_NE(out.find("GET /hello"), std::string::npos);
  // A client that vanishes mid-request disturbs nobody.
  {
    asio::io_context io;
    tcp::socket s = Connect(io, port);
    // The blank line that ends the head is never sent; the socket closes at the end of the block.
    asio::write(s, asio::buffer(std::string("POST / HTTP/1.1\r\nHost: x\r\n")));
  }
  EXPECT_NE(RoundTrip(port, "GET /again HTTP/1.0\r\n\r\n").find("GET /again"), std::string::npos);

  Server second(Echo);
  // The first server is still listening, so the bind fails even though Listen sets address reuse.
  Status s = second.Listen("127.0.0.1:" + std::to_string(port));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(),
            "listen tcp 127.0.0.1:" + std::to_string(port) + ": bind: address already in use");
}

TEST(ServerTest, MalformedPortsAreErrors) {
  // Each takes a different way to fail in Listen: no digits, a value past 65535, no text, a sign
  // that an unsigned parse rejects, and digits with something after them. The check comes before a
  // socket is opened.
  for (const char* address : {":x", ":99999", ":", ":-1", ":80x", "127.0.0.1:65536"}) {
    SCOPED_TRACE(address);
    Server server(Echo);
    Status s = server.Listen(address);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().Text().find("invalid port"), std::string::npos) << s.error().Text();
  }
}

// Shutdown lets the request under way finish, closes the connections that wait, and makes
// Serve return.
TEST(ServerTest, ShutdownFinishesRequestsUnderWayAndReturns) {
  // Declared before the server so that it outlives the handler that refers to it. It can be set
  // just once, so /slow may be requested only once.
  std::promise<void> entered;
  Running r([&entered](Request& req, ResponseWriter& w) {
    if (req.path == "/slow") {
      entered.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    w.Write("done " + req.path);
  });
  uint16_t port = r.server.Port();
  asio::io_context io;
  tcp::socket idle = Connect(io, port);
  asio::write(idle, asio::buffer(std::string("GET /first HTTP/1.1\r\nHost: x\r\n\r\n")));
  std::string first;
  char buf[512];
  // The answer may arrive in pieces, so it is collected until complete. Should the server close
  // early, read_some throws and the loop ends.
  while (first.find("done /first") == std::string::npos) {
    first.append(buf, idle.read_some(asio::buffer(buf)));
  }
  // Now it waits, kept alive.

  tcp::socket busy = Connect(io, port);
  asio::write(busy, asio::buffer(std::string("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n")));
  // Without this wait the shutdown could overtake the request, and the connection would be closed
  // as one that is merely waiting.
  entered.get_future().wait();
  // The grace of 5 s is far above the handler's 300 ms, so the request ends by itself and is not
  // cut off.
  r.server.Shutdown(std::chrono::seconds(5));

  std::string answer = ReadAll(busy);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer;
  // The client did not ask for this; the field comes from the server shutting down.
  EXPECT_NE(answer.find("Connection: close"), std::string::npos);
  EXPECT_TRUE(answer.ends_with("done /slow")) << answer;
  EXPECT_EQ(ReadAll(idle), "");  // closed without a word
  // Must be ready before get() below, which would otherwise block for as long as Serve runs.
  ASSERT_EQ(r.served.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(r.served.get());
  boost::system::error_code ec;
  tcp::socket late(io);
  // The overload with an error code turns the refused connection into a result to check instead of
  // an exception.
  late.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
  EXPECT_TRUE(ec) << "still accepting";
}

// Handlers run on the workers: with a handler blocked on every loop's connection, a new
// connection is still answered.
TEST(ServerTest, BlockedHandlersHoldUpNoLoop) {
  // Same count that Serve uses for its loops, so the test adapts to the machine.
  const unsigned loops = IoLoopCount();
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  unsigned blocked = 0;
  Server server([&](Request& r, ResponseWriter& w) {
    if (r.path == "/block") {
      std::unique_lock lock(mu);
      ++blocked;
      cv.notify_all();
      // Waiting gives up the mutex, so the other handlers can enter and be counted.
      cv.wait(lock, [&] { return release; });
    }
    w.Write("done " + r.path);
  });
  // Each blocked handler occupies a worker, so there must be more workers than loops. The default
  // is capped at 16 and would not do on a machine with more cores than that.
  server.SetWorkers(loops + 2);
  ASSERT_TRUE(server.Listen("127.0.0.1:0"));
  auto served = std::async(std::launch::async, [&] { return server.Serve(); });
  const uint16_t port = server.Port();
  // Connections go to the loops in turn: one blocked request on each.
  std::vector<std::future<std::string>> waiting;
  for (unsigned i = 0; i < loops; ++i) {
    waiting.push_back(std::async(std::launch::async, [port] {
      return RoundTrip(port, "GET /block HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    }));
  }
  // The lambda runs at once and drops the lock on return, so the mutex is free for the code below.
  const bool all_blocked = [&] {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return blocked == loops; });
  }();
  if (!all_blocked) {  // let the handlers go, or the waiting clients would never return
    {
      std::lock_guard lock(mu);
      release = true;
    }
    cv.notify_all();
    for (auto& w : waiting) w.wait();
    server.Shutdown(std::chrono::milliseconds(500));
    served.wait();
    // Comes last because FAIL returns from the test, and `blocked` can be read without the mutex
    // since Serve has ended.
    FAIL() << "only " << blocked << " of " << loops << " blocking handlers started";
  }
  // The turn starts over here: with six loops, the first six connections take loops 0 to 5 and
  // this one gets 6 % 6 = 0, a loop that already has a blocked request.
  auto fresh = std::async(std::launch::async, [port] {
    return RoundTrip(port, "GET /fresh HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  });
  // Noted before the handlers are released, since afterwards an answer would prove nothing. The
  // verdict waits until after the release, so that a failure still leaves nobody blocked.
  const bool answered = fresh.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(answered) << "a blocked handler held up its loop";
  EXPECT_TRUE(fresh.get().ends_with("done /fresh"));
  for (auto& w : waiting) EXPECT_TRUE(w.get().ends_with("done /block"));
  server.Shutdown(std::chrono::milliseconds(500));
  EXPECT_TRUE(served.get());
}

}  // namespace
}  // namespace ferlavo::http
