// The server on a small home box under pressure, against the real binary: large request heads
// from many sockets in a memory cgroup of 1 GiB, slow bodies under 1,024 descriptors from an
// attacker that reopens every socket the server closes, and writers that wait behind another
// process's lock on four cores. Each checks that the server stays alive and that a normal
// client is answered within a few seconds all along (a liveness check, not a timing).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/robustness/binary_fixture.h"
#include "tests/robustness/client.h"
#include "tests/robustness/db_check.h"
#include "tests/robustness/raw_socket.h"

namespace ferlavo::robustness {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// A memory cgroup of its own with a limit: cgroup v2 at the root of the unified tree where
// it offers the memory controller, else the v1 memory hierarchy below this process's own
// group. Removed when it ends (its processes must be gone by then).
class MemoryCgroup {
 public:
  ~MemoryCgroup() {
    if (!dir_.empty()) rmdir(dir_.c_str());
  }

  // The cgroup's process list to join, or "" with `why` set when the machine has none.
  std::string Create(uint64_t limit, std::string* why) {
    const std::string name = "ferlavo-test-" + std::to_string(getpid());
    for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
      if (ReadText(std::string(root) + "/cgroup.subtree_control").find("memory") ==
          std::string::npos)
        continue;
      dir_ = std::string(root) + "/" + name;
      if (mkdir(dir_.c_str(), 0755) == 0 &&
          WriteText(dir_ + "/memory.max", std::to_string(limit))) {
        WriteText(dir_ + "/memory.swap.max", "0");
        peak_file_ = dir_ + "/memory.peak";
        return dir_ + "/cgroup.procs";
      }
      rmdir(dir_.c_str());
      dir_.clear();
    }
    std::string own;
    std::ifstream self("/proc/self/cgroup");
    for (std::string line; std::getline(self, line);) {
      size_t a = line.find(':'), b = line.find(':', a + 1);
      if (b != std::string::npos && line.substr(a + 1, b - a - 1) == "memory") {
        own = line.substr(b + 1);
      }
    }
    if (!own.empty()) {
      dir_ = "/sys/fs/cgroup/memory" + (own == "/" ? "" : own) + "/" + name;
      if (mkdir(dir_.c_str(), 0755) == 0 &&
          WriteText(dir_ + "/memory.limit_in_bytes", std::to_string(limit))) {
        peak_file_ = dir_ + "/memory.max_usage_in_bytes";
        return dir_ + "/cgroup.procs";
      }
      rmdir(dir_.c_str());
      dir_.clear();
    }
    *why =
        "this machine lets no memory cgroup be made here (cgroup v2 without the memory "
        "controller at its root and no v1 memory hierarchy, or no right to write them)";
    return "";
  }

  // The cgroup's peak memory in MiB, -1 where the kernel does not keep it.
  long PeakMiB() const {
    std::string text = ReadText(peak_file_);
    return text.empty() ? -1 : static_cast<long>(std::stoull(text) >> 20);
  }

 private:
  std::string dir_;
  std::string peak_file_;
};

// Sends what the socket takes now; false when the server has closed it.
bool SendSome(int fd, std::string_view data, size_t& sent) {
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

// Whether the server closed `fd` (end of stream or reset); drops what it sent.
bool Closed(int fd) {
  char buf[4096];
  while (true) {
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) continue;
    return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }
}

// Sockets that each send `opening` at once and then `trickle`, `step` bytes every `pause`
// per pass over all of them; a socket the server closes is opened again and starts over.
class Attack {
 public:
  Attack(size_t sockets, std::string opening, std::string trickle, size_t step,
         std::chrono::milliseconds pause)
      : opening_(std::move(opening)), trickle_(std::move(trickle)), step_(step), pause_(pause) {
    fds_.assign(sockets, -1);
    sent_.assign(sockets, 0);
    thread_ = std::thread([this] { Run(); });
  }
  ~Attack() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
    fds_.clear();
  }
  size_t Reopened() const { return reopened_; }
  size_t MostOpen() const { return most_open_; }

 private:
  void Run() {
    const std::string all = opening_ + trickle_;
    std::vector<Clock::time_point> next(fds_.size(), Clock::now());
    const auto tick = std::min<std::chrono::milliseconds>(pause_, 100ms);
    while (!stop_) {
      size_t open = 0;
      const auto now = Clock::now();
      for (size_t i = 0; i < fds_.size() && !stop_; ++i) {
        int& fd = fds_[i];
        if (fd >= 0 && Closed(fd)) {
          close(fd);
          fd = -1;
          ++reopened_;
        }
        if (fd < 0) {
          fd = Dial(5);
          sent_[i] = 0;
          next[i] = now;
          if (fd < 0) continue;
        }
        ++open;
        if (now < next[i]) continue;
        next[i] = now + pause_;
        size_t target = std::min(all.size(), std::max(sent_[i] + step_, opening_.size()));
        if (sent_[i] == 0) target = std::min(target, opening_.size() + step_);
        if (!SendSome(fd, std::string_view(all.data(), target), sent_[i])) {
          close(fd);
          fd = -1;
          ++reopened_;
          --open;
        }
      }
      most_open_ = std::max(most_open_.load(), open);
      std::this_thread::sleep_for(tick);
    }
  }

  std::string opening_, trickle_;
  size_t step_;
  std::chrono::milliseconds pause_;
  std::vector<int> fds_;
  std::vector<size_t> sent_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> reopened_{0};
  std::atomic<size_t> most_open_{0};
  std::thread thread_;
};

// A normal client, asking on a fresh connection every `every` for `how_long`: the slowest
// answer, and how many were not a 200 within 5 s.
struct Probe {
  std::chrono::milliseconds slowest{0};
  int failed = 0;
  int asked = 0;
  std::string first_failure;
};

Probe ProbeFor(Clock::duration how_long, std::chrono::milliseconds every) {
  Probe p;
  const auto end = Clock::now() + how_long;
  while (Clock::now() < end) {
    const auto start = Clock::now();
    std::string answer;
    int fd = Dial(5);
    if (fd >= 0) {
      size_t sent = 0;
      const std::string req =
          "GET /api/v1/exercises HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
      timeval tv{5, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
        char buf[4096];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<size_t>(n));
      }
      (void)sent;
      close(fd);
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    p.slowest = std::max(p.slowest, took);
    ++p.asked;
    if (!answer.starts_with("HTTP/1.1 200 ") || took > 5s) {
      if (p.failed++ == 0)
        p.first_failure = answer.substr(0, 80) + " after " + std::to_string(took.count()) + " ms";
    }
    std::this_thread::sleep_for(every);
  }
  return p;
}

long VmHWMMiB(pid_t pid) {
  const long v = ProcStatus(pid, "VmHWM:");
  return v < 0 ? v : v >> 10;
}

// Whether the server's process still runs (it has not been OOM-killed, say).
bool Alive(ServerProcess& server) {
  int status = 0;
  return server.running() && waitpid(server.pid(), &status, WNOHANG) == 0;
}

// An attack and a normal client probing beside it once it has settled.
struct Siege {
  size_t sockets = 0;
  std::string opening;
  std::string trickle;
  size_t step = 0;
  std::chrono::milliseconds pause{0};
  Clock::duration settle{0};
  Clock::duration probe_for{0};
  std::chrono::milliseconds probe_every{0};
};

// What it came to: the probe, the attack's sockets, and whether the server outlived it.
struct SiegeResult {
  Probe probe;
  size_t most_open = 0;
  size_t reopened = 0;
  bool alive = false;
};

SiegeResult Besiege(ServerProcess& server, const Siege& siege) {
  SiegeResult r;
  {
    Attack attack(siege.sockets, siege.opening, siege.trickle, siege.step, siege.pause);
    std::this_thread::sleep_for(siege.settle);
    r.probe = ProbeFor(siege.probe_for, siege.probe_every);
    r.most_open = attack.MostOpen();
    r.reopened = attack.Reopened();
  }
  r.alive = Alive(server);
  return r;
}

class PressureTest : public BinaryTest {
 protected:
  void SetUp() override {
    RaiseDescriptorLimit();
    BinaryTest::SetUp();
  }
  void TearDown() override {
    BinaryTest::TearDown();
    cgroup_.reset();
  }
  bool EnoughDescriptors(size_t n) { return MayOpen(n + 200); }
  std::unique_ptr<MemoryCgroup> cgroup_;
};

// Heads of almost 1 MiB each, never finished, from `sockets` sockets, in a 1 GiB cgroup.
void LargeHeads(PressureTest* t, ServerProcess& server, const std::string& dir,
                std::unique_ptr<MemoryCgroup>& cgroup, size_t sockets) {
  cgroup = std::make_unique<MemoryCgroup>();
  std::string why;
  std::string procs = cgroup->Create(uint64_t{1} << 30, &why);
  if (procs.empty()) GTEST_SKIP() << why;
  server.set_cgroup_procs(procs);
  server.set_descriptor_limit(4096);
  std::string error;
  ASSERT_TRUE(server.Start(dir, &error)) << error;
  const std::string opening = "GET / HTTP/1.1\r\nHost: localhost\r\nX-Fill: ";
  const std::string fill((1 << 20) - 1024, 'a');
  const auto [probe, most_open, reopened, alive] =
      Besiege(server, {sockets, opening, fill, 32 << 10, 20ms, 0s, 15s, 250ms});
  std::printf(
      "pressure: %zu large heads (at most %zu open, %zu reopened): server %s, peak RSS %ld "
      "MiB, cgroup peak %ld MiB; %d of %d normal requests failed, slowest %lld ms\n",
      sockets, most_open, reopened, alive ? "alive" : "GONE", VmHWMMiB(server.pid()),
      cgroup->PeakMiB(), probe.failed, probe.asked, static_cast<long long>(probe.slowest.count()));
  EXPECT_TRUE(alive) << "the server ended under the flood";
  EXPECT_GT(most_open, sockets / 2) << "the flood never got going";
  EXPECT_EQ(probe.failed, 0) << probe.first_failure;
  (void)t;
}

TEST_F(PressureTest, ManyLargeHeadsInOneGiB) {
  if (!EnoughDescriptors(1200)) GTEST_SKIP() << "this process may not open 1,200 sockets";
  LargeHeads(this, server_, dir_, cgroup_, 1200);
}

TEST_F(PressureTest, LargeHeadsUpToTheDescriptorLimitInOneGiB) {
  if (!EnoughDescriptors(3600)) GTEST_SKIP() << "this process may not open 3,600 sockets";
  LargeHeads(this, server_, dir_, cgroup_, 3600);
}

// 700 bodies that each send one byte every 20 s, under 1,024 descriptors; every socket the
// server closes is opened again at once.
TEST_F(PressureTest, SlowBodiesUnderTheDescriptorLimit) {
  if (!EnoughDescriptors(700)) GTEST_SKIP() << "this process may not open 700 sockets";
  server_.set_descriptor_limit(1024);
  std::string error;
  ASSERT_TRUE(server_.Start(dir_, &error)) << error;
  const std::string opening =
      "POST /api/v1/exercises HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
      "Content-Length: 100000\r\n\r\n";
  // One byte per socket every 20 s (a pass every 20 s after the opening); probed once every
  // socket is in its body.
  const auto [probe, most_open, reopened, alive] =
      Besiege(server_, {700, opening, std::string(100000, ' '), 1, 20s, 2s, 25s, 500ms});
  std::printf(
      "pressure: 700 slow bodies (at most %zu open, %zu reopened): server %s; %d of %d normal "
      "requests failed, slowest %lld ms\n",
      most_open, reopened, alive ? "alive" : "GONE", probe.failed, probe.asked,
      static_cast<long long>(probe.slowest.count()));
  EXPECT_TRUE(alive);
  EXPECT_EQ(probe.failed, 0) << probe.first_failure;
}

// Another process holds the write lock for 8 s while eight writers wait behind it, on four
// cores: reads on other connections go on.
TEST_F(PressureTest, ForeignLockOnFourCoresLeavesReadsAnswered) {
  server_.set_cpus(4);
  std::string error;
  ASSERT_TRUE(server_.Start(dir_, &error)) << error;
  Client setup;
  const LockedTraining locked = TrainingBehindAForeignLock(setup, "Dips", "brust", "Drücken");
  ASSERT_TRUE(locked.foreign);
  std::vector<std::future<Timed>> writes = LogAtOnce(locked.t, 8);
  std::this_thread::sleep_for(300ms);
  Probe probe = ProbeFor(4s, 100ms);
  for (auto& w : writes) EXPECT_EQ(w.get().status, 500);
  std::printf("pressure: foreign lock on 4 cores, 8 writers waiting: %d reads, slowest %lld ms\n",
              probe.asked, static_cast<long long>(probe.slowest.count()));
  // Liveness: a read never waits for the writers' lock (they fail after 5 s).
  EXPECT_EQ(probe.failed, 0) << probe.first_failure;
  EXPECT_LT(probe.slowest, 2s);
  std::this_thread::sleep_until(locked.foreign->taken_at() + 8s);
  ASSERT_TRUE(locked.foreign->Release());
  EXPECT_EQ(setup.Do("POST", locked.t.logs, LogBody(locked.t.exercise, 9, 50, 5, "")).status, 201);
}

}  // namespace
}  // namespace ferlavo::robustness
