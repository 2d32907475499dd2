// Start-up time and idle memory of the server: from exec to the moment port 8080 accepts a
// connection on loopback, then the resident set once the process sits idle.
//
//   bench_startup --bin build/release/cmd/server/ferlavo --dir /tmp/w --runs 10 [--fresh]
//
// --fresh removes ferlavo.db and its companions from DIR before every run, so each start
// creates and migrates a new file; without it the file in DIR is opened as it is. Prints
// "STARTUP <median ms> <min ms> <max ms>" and "IDLE_RSS_KB <median>".

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/flags.h"

namespace {

namespace bench = ferlavo::bench;
using Clock = std::chrono::steady_clock;

bool PortOpen() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(8080);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

long RssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "bench_startup: %s\n", why.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string bin, dir;
  int runs = 10;
  bool fresh = false;
  const std::vector<bench::Flag> flags = {bench::Flag::Text("--bin", "FILE", bin).Required(),
                                          bench::Flag::Text("--dir", "DIR", dir).Required(),
                                          bench::Flag::Count("--runs", runs),
                                          bench::Flag::Switch("--fresh", fresh)};
  if (bench::ReadFlags(argc, argv, flags)) Die(bench::UsageLine("bench_startup", flags));
  if (bin.empty() || dir.empty()) Die("--bin and --dir are required");
  bin = std::filesystem::absolute(bin).string();
  if (PortOpen()) Die("port 8080 is taken");

  std::vector<double> ms;
  std::vector<long> rss;
  for (int run = 0; run < runs; ++run) {
    if (fresh) {
      for (const char* f : {"ferlavo.db", "ferlavo.db-wal", "ferlavo.db-shm"}) {
        std::filesystem::remove(std::filesystem::path(dir) / f);
      }
    }
    const Clock::time_point t0 = Clock::now();
    pid_t pid = fork();
    if (pid < 0) Die("fork failed");
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      FILE* null = std::fopen("/dev/null", "w");
      if (null != nullptr) {
        dup2(fileno(null), 1);
        dup2(fileno(null), 2);
      }
      execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    bool up = false;
    while (Clock::now() - t0 < std::chrono::seconds(10)) {
      if (PortOpen()) {
        up = true;
        break;
      }
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) Die("the server ended before opening the port");
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!up) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      Die("port 8080 did not open within 10 s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    rss.push_back(RssKiB(pid));
    ms.push_back(took);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    while (PortOpen()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::printf("STARTUP %.2f %.2f %.2f\n", bench::Median(ms),
              *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()));
  std::printf("IDLE_RSS_KB %ld\n", bench::Median(rss));
  return 0;
}
