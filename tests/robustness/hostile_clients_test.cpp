// Hostile clients against the real binary: many sockets that send half a request head and
// wait, under the descriptor limit a service manager commonly sets; and large bodies sent
// at once. bench/slow-clients runs the first in full (10,000 sockets, the task limit too).

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/robustness/binary_fixture.h"
#include "tests/robustness/client.h"
#include "tests/robustness/raw_socket.h"
#include "tests/robustness/server_process.h"

namespace ferlavo::robustness {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Everything the server sends on `fd` until it closes (or 5 s pass without a byte).
std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// One request on a fresh connection, as a browser opening the page would send it.
std::string FreshRequest() {
  int fd = Dial(5);
  if (fd < 0) return "";
  std::string out;
  if (SendAll(fd,
              "GET /api/v1/exercises HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")) {
    out = ReadAll(fd);
  }
  close(fd);
  return out;
}

// The sockets the process holds (the listener among them).
long OpenSockets(pid_t pid) {
  std::error_code ec;
  long n = 0;
  for (const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    n += std::filesystem::read_symlink(e.path(), ec).string().starts_with("socket:");
  }
  return n;
}

// Whether the server has closed `fd`: readable with end of stream, or reset.
bool ClosedByPeer(int fd) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR));
}

class HostileClientsTest : public BinaryTest {
 protected:
  void SetUp() override {
    // The held sockets are ours to hold too.
    RaiseDescriptorLimit();
    BinaryTest::SetUp();
  }
};

TEST_F(HostileClientsTest, HeldSocketsNeitherLockOutAClientNorStay) {
  constexpr int kHeld = 1500;  // beyond what 1,024 descriptors allow
  if (!MayOpen(kHeld + 100)) GTEST_SKIP() << "this process may not open enough sockets";
  server_.set_descriptor_limit(1024);
  std::string error;
  ASSERT_TRUE(server_.Start(dir_, &error)) << error;
  const pid_t pid = server_.pid();
  // The start-up probe's connection may still be closing on the server's side.
  std::this_thread::sleep_for(500ms);
  const long sockets_before = OpenSockets(pid);
  const auto started = Clock::now();

  std::vector<int> held;
  std::vector<std::string> answers;
  for (int i = 0; i < kHeld; ++i) {
    int fd = Dial(5);
    if (fd >= 0 && SendAll(fd, "GET / HTTP/1.1\r\nHost: localhost\r\nX-Wait: ")) held.push_back(fd);
    if (i % 100 == 99) answers.push_back(FreshRequest());  // amid the flood
  }
  EXPECT_GT(held.size(), 1024u) << "the flood never reached the descriptor limit";
  for (int i = 0; i < 10; ++i) answers.push_back(FreshRequest());
  for (const std::string& a : answers)
    EXPECT_TRUE(a.starts_with("HTTP/1.1 200 ")) << a.substr(0, 80);
  ASSERT_TRUE(server_.running());
  EXPECT_EQ(kill(pid, 0), 0) << "the server is gone";

  // The head time-out closes every held socket that the cap has not closed already.
  const auto give_up = Clock::now() + 30s;
  size_t open = held.size();
  while (Clock::now() < give_up) {
    open = 0;
    for (int fd : held) open += !ClosedByPeer(fd);
    if (open == 0) break;
    std::this_thread::sleep_for(250ms);
  }
  EXPECT_EQ(open, 0u) << "held sockets still open";
  for (int fd : held) close(fd);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(OpenSockets(pid), sockets_before);
  EXPECT_TRUE(FreshRequest().starts_with("HTTP/1.1 200 "));

  // The cap was met and said so, at most once a second.
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::string log = Log();
  size_t lines = 0;
  for (size_t at = log.find("Verbindungsgrenze"); at != std::string::npos;
       at = log.find("Verbindungsgrenze", at + 1)) {
    ++lines;
  }
  EXPECT_GE(lines, 1u) << log.substr(0, 500);
  EXPECT_LE(static_cast<double>(lines), seconds + 1) << log.substr(0, 500);
}

// Eight bodies far over the limit at once, announced or chunked, are refused before they
// are read: nothing piles up in memory.
TEST_F(HostileClientsTest, LargeBodiesAreRefusedWithoutBeingHeld) {
  std::string error;
  ASSERT_TRUE(server_.Start(dir_, &error)) << error;
  const pid_t pid = server_.pid();
  constexpr size_t kBody = 24 << 20;
  const std::string chunk(1 << 20, 'x');
  std::vector<std::string> answers(8);
  std::vector<std::thread> senders;
  for (int i = 0; i < 8; ++i) {
    senders.emplace_back([&, i] {
      int fd = Dial(5);
      if (fd < 0) return;
      const bool chunked = i % 2 == 1;
      const char* path = i == 0 ? "/api/v1/import" : "/api/v1/exercises";
      std::string head =
          std::string("POST ") + path + " HTTP/1.1\r\nHost: localhost\r\n" +
          (chunked ? "Transfer-Encoding: chunked\r\n"
                   : "Content-Length: " + std::to_string(i == 0 ? 100u << 20 : kBody) + "\r\n") +
          "\r\n";
      bool ok = SendAll(fd, head);
      for (size_t sent = 0; ok && sent < kBody; sent += chunk.size()) {
        ok = chunked ? SendAll(fd, "100000\r\n") && SendAll(fd, chunk) && SendAll(fd, "\r\n")
                     : SendAll(fd, chunk);
      }
      answers[static_cast<size_t>(i)] = ReadAll(fd);
      close(fd);
    });
  }
  for (auto& t : senders) t.join();
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(answers[i].starts_with("HTTP/1.1 413 ")) << answers[i].substr(0, 80);
    EXPECT_NE(answers[i].find("{\"error\":\"Anfrage zu groß: höchstens "), std::string::npos);
  }
  const long peak_kib = ProcStatus(pid, "VmHWM:");
  EXPECT_GT(peak_kib, 0);
  EXPECT_LT(peak_kib, 64 << 10) << "peak resident set in KiB";
  EXPECT_TRUE(FreshRequest().starts_with("HTTP/1.1 200 "));
}

}  // namespace
}  // namespace ferlavo::robustness
