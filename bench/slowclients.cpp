// Holds many sockets that each send half a request head and then wait, while a normal client
// opens a fresh connection for every request, and samples the server's threads, descriptors
// and resident memory over time. bench/slow-clients drives it; see docs/RELIABILITY.md.
//
//   bench_slowclients --pid PID [--sockets 10000] [--port 8080] [--after 20]
//
// Prints one sample line per half second and a summary. Ends once every held socket was
// closed by the server and `--after` more seconds have passed (or after 180 s).

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Set while the arguments are read, before any thread starts, and only read afterwards, so it
// needs no lock.
int g_port = 8080;

// Returns a connected loopback socket that the caller must close, or -1 with nothing left open.
int Dial() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  timeval tv{2, 0};  // a connect that finds the backlog full gives up after 2 s
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // Bounds each recv as well, so a server that stops answering holds the normal client for about 2
  // s per read instead of for good.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(g_port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a write to a closed
// connection into an error return; without it SIGPIPE would end the whole benchmark.
bool SendAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// One request on a fresh connection; the status, 0 when none came back.
int NormalRequest() {
  int fd = Dial();
  if (fd < 0) return 0;
  int status = 0;
  if (SendAll(fd,
              "GET /api/v1/exercises HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")) {
    // The request asks for Connection: close, so reading until recv returns 0 collects the entire
    // answer without parsing its length.
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
    // "HTTP/1.1 " is 9 characters long, so the three status digits sit at 9 to 11 and at least 12
    // characters are needed: "HTTP/1.1 200 OK" gives 200.
    if (got.starts_with("HTTP/1.1 ") && got.size() >= 12) status = std::atoi(got.c_str() + 9);
  }
  close(fd);
  return status;
}

// A process that no longer exists leaves the zeros in place. A live one has at least one thread,
// so the main loop reads threads == 0 as its end.
struct Proc {
  long threads = 0, rss_kb = 0, fds = 0;
};

Proc Sample(int pid) {
  Proc p;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  // Reads the file word by word: after a wanted key the next word is its number, and all other
  // words, units included, pass as keys that match nothing.
  while (in >> key) {
    if (key == "Threads:")
      in >> p.threads;
    else if (key == "VmRSS:")
      in >> p.rss_kb;
  }
  if (DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    while (dirent* e = readdir(d)) {
      // Skips "." and ".."; the remaining entries are one per open descriptor.
      if (e->d_name[0] != '.') ++p.fds;
    }
    closedir(d);
  }
  return p;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  int pid = 0, sockets = 10000, after = 20;
  // Goes through name and value in pairs; unknown names and a last argument without a value are
  // passed over.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--pid")
      pid = std::atoi(argv[i + 1]);
    else if (a == "--sockets")
      sockets = std::atoi(argv[i + 1]);
    else if (a == "--port")
      g_port = std::atoi(argv[i + 1]);
    else if (a == "--after")
      after = std::atoi(argv[i + 1]);
  }
  if (pid <= 0) {
    std::fprintf(stderr,
                 "usage: bench_slowclients --pid PID [--sockets N] [--port P] [--after S]\n");
    return 2;
  }
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  // Each held socket needs a descriptor here too, and the usual soft limit is far below 10000.
  // Raising it as far as the hard limit needs no privileges.
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);

  const auto start = Clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  const Proc before = Sample(pid);

  // The normal client, all the while.
  std::atomic<bool> done{false};
  // Guards latencies_ms and failures, which the client thread writes while the sampling loop reads
  // the latencies.
  std::mutex mu;
  std::vector<double> latencies_ms;
  int failures = 0;
  std::thread normal([&] {
    while (!done) {
      auto t0 = Clock::now();
      int status = NormalRequest();
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      {
        std::lock_guard lock(mu);
        latencies_ms.push_back(ms);
        // Status 0, no usable answer, counts as a failure too, and its waiting time is among the
        // latencies.
        if (status != 200) ++failures;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  // The held sockets, opened by four threads.
  std::vector<int> held(static_cast<size_t>(sockets), -1);
  std::atomic<int> opened{0}, refused{0};
  std::vector<std::thread> openers;
  for (int t = 0; t < 4; ++t) {
    openers.emplace_back([&, t] {
      // Thread t takes slots t, t + 4, t + 8 and so on, so no two threads write the same element
      // of held and no lock is needed.
      for (int i = t; i < sockets; i += 4) {
        int fd = Dial();
        // The head stops inside a header value, without the blank line that would end it, so the
        // server has to keep waiting for more.
        if (fd < 0 || !SendAll(fd, "GET / HTTP/1.1\r\nHost: localhost\r\nX-Wait: ")) {
          if (fd >= 0) close(fd);
          ++refused;
          continue;
        }
        held[static_cast<size_t>(i)] = fd;
        ++opened;
      }
    });
  }

  std::printf("%6s %8s %6s %9s %9s %9s %8s %9s\n", "t_s", "threads", "fds", "rss_kib", "held",
              "closed", "normal", "p99_ms");
  Proc peak = before;
  double all_closed_at = -1, opened_at = -1;
  bool openers_joined = false;
  std::vector<pollfd> pfds;
  int closed_by_server = 0;
  while (seconds() < 180) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Every slot adds to exactly one of the two counters, so this sum means all openers are
    // through. The join must come before held is read below, as it makes their writes visible
    // here.
    if (!openers_joined && opened + refused == sockets) {
      for (auto& th : openers) th.join();
      openers_joined = true;
      opened_at = seconds();
    }
    // Held sockets the server has closed: readable with EOF, or reset.
    closed_by_server = 0;
    // Both counts start over each round, because closed sockets stay in held and poll reports them
    // again.
    int still = 0;
    if (openers_joined) {
      pfds.clear();
      for (int fd : held) {
        if (fd >= 0) pfds.push_back({fd, POLLIN | POLLRDHUP, 0});
      }
      // A timeout of 0 takes a snapshot without waiting; the pace comes from the sleep above.
      poll(pfds.data(), pfds.size(), 0);
      for (const pollfd& p : pfds) {
        // POLLIN also covers bytes sent by the server, so a socket that received an answer counts
        // as closed as well.
        if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLIN))
          ++closed_by_server;
        else
          ++still;
      }
    } else {
      still = opened;
    }
    Proc now = Sample(pid);
    peak.threads = std::max(peak.threads, now.threads);
    peak.fds = std::max(peak.fds, now.fds);
    peak.rss_kb = std::max(peak.rss_kb, now.rss_kb);
    double p99;
    size_t count;
    {
      std::lock_guard lock(mu);
      p99 = Percentile(latencies_ms, 0.99);
      count = latencies_ms.size();
    }
    std::printf("%6.1f %8ld %6ld %9ld %9d %9d %8zu %9.2f\n", seconds(), now.threads, now.fds,
                now.rss_kb, still, closed_by_server, count, p99);
    std::fflush(stdout);
    if (now.threads == 0) {
      std::printf("the server is gone\n");
      break;
    }
    // Set once, in the first round that finds no socket waiting; the --after period runs from
    // here.
    if (openers_joined && still == 0 && all_closed_at < 0) all_closed_at = seconds();
    if (all_closed_at >= 0 && seconds() - all_closed_at >= after) break;
  }
  done = true;
  // The thread finishes its current request first. It has to be joined before main returns, since
  // destroying a running std::thread terminates the program.
  normal.join();
  if (!openers_joined) {
    for (auto& th : openers) th.join();
  }
  // Taken before the remaining sockets are closed below, so the final figures include any the
  // server still holds.
  const Proc end = Sample(pid);
  for (int fd : held) {
    if (fd >= 0) close(fd);
  }
  std::lock_guard lock(mu);
  std::printf("\nsummary\n");
  std::printf("held sockets opened %d, not let in %d, all opened after %.1f s\n", opened.load(),
              refused.load(), opened_at);
  std::printf("held sockets closed by the server %d, the last at %.1f s\n", closed_by_server,
              all_closed_at);
  std::printf("normal requests %zu, not answered 200: %d, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
              latencies_ms.size(), failures, Percentile(latencies_ms, 0.5),
              Percentile(latencies_ms, 0.99), Percentile(latencies_ms, 1.0));
  std::printf("server threads %ld -> peak %ld -> %ld\n", before.threads, peak.threads, end.threads);
  std::printf("server descriptors %ld -> peak %ld -> %ld\n", before.fds, peak.fds, end.fds);
  std::printf("server RSS %ld KiB -> peak %ld KiB -> %ld KiB\n", before.rss_kb, peak.rss_kb,
              end.rss_kb);
  return end.threads > 0 ? 0 : 1;
}
