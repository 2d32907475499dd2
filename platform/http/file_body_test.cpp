// Answers whose body is a file: sent whole after the head in pieces, its length told, HEAD
// without it, and the file let go however the answer ends.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/fail_count.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http/connection_testing.h"
#include "platform/http/http.h"

namespace ferlavo::http {
namespace {

// A file of `size` bytes with a pattern that shows a piece out of place, opened for reading
// and already unlinked, as the backup hands over its copy.
int PatternFile(size_t size, std::string* content) {
  char path[] = "/tmp/ferlavo-file-body-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) return -1;
  ::unlink(path);
  content->resize(size);
  for (size_t i = 0; i < size; ++i) (*content)[i] = static_cast<char>('a' + (i / 1000) % 26);
  if (::write(fd, content->data(), size) != static_cast<ssize_t>(size)) return -1;
  return fd;
}

bool Open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A handler that answers /file with the file, /other with a short text; `released` turns true
// when the file body lets go of what it keeps.
struct FileHandler {
  int fd;
  uint64_t size;
  std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
  bool handed = false;  // the handler ran and the file is the body's

  ConnectionConfig Config() {
    ConnectionConfig config;
    config.handler = [this](Request& r, ResponseWriter& w) {
      if (r.path != "/file") return w.Write("other");
      handed = true;
      w.Header().Set("Content-Type", "application/octet-stream");
      auto flag = released;
      std::shared_ptr<void> keep(nullptr, [flag](void*) { flag->store(true); });
      w.SendFile(FileBody(fd, size, std::move(keep)));
    };
    return config;
  }
};

void ExpectLetGo(const FileHandler& h) {
  EXPECT_TRUE(h.released->load());
  EXPECT_FALSE(Open(h.fd));
}

// Serves `requests` on one connection, /file being a pattern file of `size` bytes (written to
// `content`) that is told to be `promised` bytes long, and expects the file let go after.
// Returns all the connection sent.
std::string ServeFile(std::string_view requests, size_t size, uint64_t promised,
                      std::string* content) {
  const int fd = PatternFile(size, content);
  EXPECT_GE(fd, 0);
  if (fd < 0) return "";
  FileHandler h{fd, promised};
  std::string out = ServeBytes(requests, h.Config());
  ExpectLetGo(h);
  return out;
}

constexpr std::string_view kFileThenOther =
    "GET /file HTTP/1.1\r\nHost: h\r\n\r\nGET /other HTTP/1.1\r\nHost: h\r\n\r\n";

TEST(FileBodyTest, SentWholeInPiecesWithItsLengthThenTheConnectionGoesOn) {
  std::string content;
  // Three whole pieces and a part: a fault at a piece's edge shows.
  const size_t size = 3 * FileBody::kPiece + 1234;
  const std::string out = ServeFile(kFileThenOther, size, size, &content);
  const size_t head_end = out.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos) << out.substr(0, 200);
  const std::string head = out.substr(0, head_end);
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK")) << head;
  EXPECT_NE(head.find("Content-Length: " + std::to_string(size)), std::string::npos) << head;
  EXPECT_EQ(out.substr(head_end + 4, size), content);
  const std::string rest = out.substr(head_end + 4 + size);
  EXPECT_TRUE(rest.starts_with("HTTP/1.1 200 OK")) << rest.substr(0, 100);
  EXPECT_TRUE(rest.ends_with("\r\n\r\nother")) << rest;
}

TEST(FileBodyTest, HeadTellsTheLengthAndSendsNothingOfTheFile) {
  std::string content;
  const std::string out =
      ServeFile("HEAD /file HTTP/1.1\r\nHost: h\r\n\r\n", 100000, 100000, &content);
  EXPECT_NE(out.find("Content-Length: 100000\r\n"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("\r\n\r\n")) << out;
}

// A file shorter than its promised length: the connection ends after what there is, and the
// next request on it is not served (its answer would be read as the rest of the body).
TEST(FileBodyTest, AFileThatEndsEarlyClosesTheConnection) {
  std::string content;
  const std::string out = ServeFile(kFileThenOther, 1000, 5000, &content);
  EXPECT_NE(out.find("Content-Length: 5000\r\n"), std::string::npos) << out.substr(0, 300);
  EXPECT_EQ(out.find("other"), std::string::npos);
}

// The client goes away at every step in turn, before, while and after the file is sent:
// each time the file is closed and let go, and nothing escapes the loop.
TEST(FileBodyTest, LetGoWhereverTheClientLeaves) {
  const size_t size = 4 * FileBody::kPiece;
  bool failed_midway = false;
  for (size_t n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    std::string content;
    int fd = PatternFile(size, &content);
    ASSERT_GE(fd, 0);
    FileHandler h{fd, size};
    boost::asio::io_context io;
    boost::beast::test::fail_count fc(n);
    boost::beast::test::stream server(io, fc), client(io);
    server.connect(client);
    const std::string input = "GET /file HTTP/1.1\r\nHost: h\r\n\r\n";
    client.write_some(boost::asio::buffer(input.data(), input.size()));
    client.close();
    // Pieces go out one write each: a failure after the head stops the file midway.
    server.write_size(FileBody::kPiece);
    ConnectionTracker tracker;
    ConnectionConfig config = h.Config();
    bool threw = false;
    boost::asio::co_spawn(io, ServeConnection(server, config, tracker),
                          [&threw](const std::exception_ptr& e) { threw = e != nullptr; });
    io.run();
    EXPECT_FALSE(threw);
    const std::string got(client.str());
    const size_t head_end = got.find("\r\n\r\n");
    if (head_end != std::string::npos && got.size() > head_end + 4 &&
        got.size() < head_end + 4 + size) {
      failed_midway = true;
    }
    if (!h.handed) {  // the request itself was not read: the file was never handed over
      ::close(fd);
      continue;
    }
    ExpectLetGo(h);
  }
  EXPECT_TRUE(failed_midway) << "no step failed while the file was being sent";
}

}  // namespace
}  // namespace ferlavo::http
