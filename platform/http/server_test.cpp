#include "platform/http/server.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <thread>

#include "platform/http/connection.h"

namespace ferlavo::http {
namespace {

namespace beast = boost::beast;

// Echoes method, path and body; HEAD gets the same answer without body from the server.
void Echo(Request& r, ResponseWriter& w) {
  if (r.path == "/throw") throw std::runtime_error("boom");
  w.Header().Set("Content-Type", "text/plain");
  w.Write(r.method + " " + r.path + " q=" + r.raw_query + " body=" + r.body);
}

// Runs the connection loop over an in-memory stream fed with `input`; returns what the
// server wrote.
std::string Converse(const std::string& input) {
  boost::asio::io_context io;
  beast::test::stream server(io), client(io);
  server.connect(client);
  client.write_some(boost::asio::buffer(input));
  client.close();  // the peer is done sending
  ServeConnection(server, HandlerFunc(Echo));
  return std::string(client.str());
}

TEST(ConnectionTest, KeepAliveServesRequestsInOrder) {
  std::string out = Converse(
      "GET /a?x=1 HTTP/1.1\r\nHost: h\r\n\r\n"
      "POST /b HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc"
      "HEAD /c HTTP/1.1\r\nHost: h\r\n\r\n");
  size_t first = out.find("GET /a q=x=1 body=");
  size_t second = out.find("POST /b q= body=abc");
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(second, std::string::npos) << out;
  EXPECT_LT(first, second);
  // The HEAD answer carries the length of the GET body but no body.
  size_t head = out.rfind("HTTP/1.1 200 OK");
  EXPECT_NE(out.find("Content-Length: 16", head), std::string::npos) << out.substr(head);
  EXPECT_TRUE(out.ends_with("\r\n\r\n")) << out;
}

TEST(ConnectionTest, BadRequestsAreRefusedAndTheConnectionClosed) {
  struct Case {
    const char* name;
    std::string input;
    const char* status_line;
  };
  const Case cases[] = {
      {"garbage", "NOT HTTP\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"bad escape", "GET /a%zz HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"no host", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"huge header section",
       "GET / HTTP/1.1\r\nHost: h\r\n" + std::string(1100, 'X') + ": " + std::string(1 << 20, 'y') +
           "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"one field of 300 KiB",
       "GET / HTTP/1.1\r\nHost: h\r\nX-Big: " + std::string(300 << 10, 'y') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = Converse(c.input + "GET /after HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_TRUE(out.starts_with(c.status_line)) << out.substr(0, 200);
    EXPECT_NE(out.find("Connection: close"), std::string::npos);
    EXPECT_EQ(out.find("/after"), std::string::npos);  // nothing served after the bad one
  }
}

TEST(ConnectionTest, HeadersUpToOneMebibyteAreAccepted) {
  std::string headers;
  for (int i = 0; i < 15; ++i) {
    headers += "X-F" + std::to_string(i) + ": " + std::string(60000, 'v') + "\r\n";
  }
  std::string out = Converse("GET /ok HTTP/1.1\r\nHost: h\r\n" + headers + "\r\n");
  EXPECT_TRUE(out.starts_with("HTTP/1.1 200 OK")) << out.substr(0, 100);
}

TEST(ConnectionTest, Http10ClosesUnlessAskedToKeepAlive) {
  std::string out = Converse("GET /a HTTP/1.0\r\n\r\nGET /b HTTP/1.0\r\n\r\n");
  EXPECT_NE(out.find("GET /a"), std::string::npos);
  EXPECT_EQ(out.find("GET /b"), std::string::npos);
  std::string kept =
      Converse("GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /b HTTP/1.0\r\n\r\n");
  EXPECT_NE(kept.find("GET /b"), std::string::npos);
}

TEST(ConnectionTest, ExpectContinueIsAnswered) {
  std::string out = Converse(
      "POST /u HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nhi");
  EXPECT_TRUE(out.starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK")) << out;
  EXPECT_NE(out.find("body=hi"), std::string::npos);
}

TEST(ConnectionTest, ThrowingHandlerEndsOnlyItsConnection) {
  std::string out = Converse("GET /throw HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(out, "");
}

std::string RoundTrip(uint16_t port, const std::string& request) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket s(io);
  s.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  boost::asio::write(s, boost::asio::buffer(request));
  std::string out;
  boost::system::error_code ec;
  char buf[4096];
  while (true) {
    size_t n = s.read_some(boost::asio::buffer(buf), ec);
    out.append(buf, n);
    if (ec) break;
  }
  return out;
}

TEST(ServerTest, ServesOnLoopbackAndReportsTakenPort) {
  Server server(Echo);
  ASSERT_TRUE(server.Listen("127.0.0.1:0"));
  uint16_t port = server.Port();
  ASSERT_NE(port, 0);
  std::thread t([&] { (void)server.Serve(); });
  std::string out = RoundTrip(port, "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(out.starts_with("HTTP/1.1 200 OK\r\n")) << out;
  EXPECT_NE(out.find("GET /hello"), std::string::npos);
  // A client that vanishes mid-request disturbs nobody.
  {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket s(io);
    s.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    boost::asio::write(s, boost::asio::buffer(std::string("POST / HTTP/1.1\r\nHost: x\r\n")));
  }
  EXPECT_NE(RoundTrip(port, "GET /again HTTP/1.0\r\n\r\n").find("GET /again"), std::string::npos);

  Server second(Echo);
  Status s = second.Listen("127.0.0.1:" + std::to_string(port));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(),
            "listen tcp 127.0.0.1:" + std::to_string(port) + ": bind: address already in use");
  server.Shutdown();
  t.join();
}

}  // namespace
}  // namespace ferlavo::http
