#include "tests/robustness/server_process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "tests/robustness/client.h"

namespace ferlavo::robustness {

std::string BinaryPath() {
  // A variable that is set but empty counts as unset.
  const char* env = std::getenv("FERLAVO_BIN");
  return env && *env ? env : FERLAVO_BIN;
}

std::string MakeTempDir() {
  // mkdtemp replaces the six X in place, hence a writable string rather than a literal.
  std::string tmpl = (std::filesystem::temp_directory_path() / "ferlavo-robust-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return "";
  return tmpl;
}

void RemoveDir(const std::string& dir) {
  std::error_code ec;
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

namespace {

// The inodes of the sockets listening on `port`, IPv4 and IPv6.
std::set<std::string> ListenerInodes(uint16_t port) {
  std::set<std::string> out;
  char want[8];
  // The kernel's tables show ports as four upper-case hex digits: 8080 becomes "1F90".
  std::snprintf(want, sizeof want, "%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      // State 0A is LISTEN. The local field is address:port in hex, such as "0100007F:1F90", so
      // its last four characters are the port for IPv4 and IPv6 alike.
      if (state == "0A" && local.size() > 5 && local.substr(local.size() - 4) == want) {
        out.insert(inode);
      }
    }
  }
  return out;
}

// Whether process `pid` holds a socket listening on `port`: another engineer's server on
// the same port must not be taken for ours.
bool HoldsPort(pid_t pid, uint16_t port) {
  std::set<std::string> inodes = ListenerInodes(port);
  if (inodes.empty()) return false;
  std::error_code ec;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::string link = std::filesystem::read_symlink(fd.path(), ec).string();
    // Cuts the inode out of the link: "socket:[12345]" has 14 characters, so 5 are taken from
    // position 8, giving "12345".
    if (link.starts_with("socket:[") && inodes.count(link.substr(8, link.size() - 9))) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool ServerProcess::Start(const std::string& dir, std::string* error) {
  using namespace std::chrono_literals;
  Kill();
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(EnvNumber("FERLAVO_PORT_WAIT", 120));
  // Everything the child needs is made before fork: it only changes directory, redirects
  // its output and executes.
  const std::string bin = BinaryPath();
  const std::string log = dir + "/server.log";
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (cpus_ != 0) {
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof allowed, &allowed);
    unsigned taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < cpus_; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &cpus);
        ++taken;
      }
    }
  }
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  for (const std::string& e : env_) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  while (true) {
    while (PortAnswers()) {
      if (std::chrono::steady_clock::now() > give_up) {
        *error = "port 8080 is taken by another process";
        return false;
      }
      std::this_thread::sleep_for(200ms);
    }
    pid_t pid = fork();
    if (pid < 0) {
      *error = "fork failed";
      return false;
    }
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd < 0) _exit(127);
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
      if (cpus_ != 0 && sched_setaffinity(0, sizeof cpus, &cpus) != 0) _exit(127);
      if (!cgroup_procs_.empty()) {
        int procs = open(cgroup_procs_.c_str(), O_WRONLY);
        if (procs < 0) _exit(127);
        char pid_text[32];
        int len = std::snprintf(pid_text, sizeof pid_text, "%d", static_cast<int>(getpid()));
        if (write(procs, pid_text, static_cast<size_t>(len)) != len) _exit(127);
        close(procs);
      }
      if (descriptor_limit_ != 0) {
        rlimit lim{descriptor_limit_, descriptor_limit_};
        if (setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(127);
      }
      char* argv[] = {const_cast<char*>(bin.c_str()), nullptr};
      execve(bin.c_str(), argv, envp.data());
      _exit(127);
    }
    pid_ = pid;

    const auto deadline = std::chrono::steady_clock::now() + 30s;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        ended = true;
        break;
      }
      if (HoldsPort(pid_, kPort) && PortAnswers()) return true;
      std::this_thread::sleep_for(10ms);
    }
    if (!ended) {
      *error = "the server did not answer within 30 s";
      Kill();
      return false;
    }
    // Another server took the port between our look and our start: wait for it again.
    if (PortAnswers() && std::chrono::steady_clock::now() < give_up) continue;
    std::ifstream in(log);
    *error = "the server ended at start: " +
             std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return false;
  }
}

namespace {

// "POST /api/v1/sessions/12/logs" against "POST /api/v1/sessions/{}/logs".
bool FitsRoute(std::string_view request, std::string_view route) {
  size_t i = 0;
  size_t j = 0;
  while (j < route.size()) {
    if (route.substr(j, 2) == "{}") {
      size_t start = i;
      while (i < request.size() && request[i] >= '0' && request[i] <= '9') ++i;
      // An id needs at least one digit, so "/sessions//logs" does not fit.
      if (i == start) return false;
      j += 2;
    } else {
      if (i >= request.size() || request[i] != route[j]) return false;
      ++i;
      ++j;
    }
  }
  // The request must be used up too: ".../logs/7" does not fit a route ending in "/logs".
  return i == request.size();
}

// The blank-separated fields of a line; empty when two blanks meet or the line starts or
// ends with one.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    size_t end = line.find(' ', start);
    std::string_view field = line.substr(start, end == std::string_view::npos ? end : end - start);
    if (field.empty()) return {};
    fields.push_back(field);
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

}  // namespace

std::vector<std::string> ForeignWrites(const std::string& log_path,
                                       const std::vector<std::string_view>& ours) {
  std::vector<std::string> out;
  std::ifstream in(log_path);
  std::string line;
  while (std::getline(in, line)) {
    // "YYYY/MM/DD HH:MM:SS METHOD PATH DURATION"
    std::vector<std::string_view> f = Fields(line);
    // Lines without exactly five fields are not taken for request lines.
    if (f.size() != 5) continue;
    std::string request = std::string(f[2]) + " " + std::string(f[3]);
    bool known = false;
    for (std::string_view route : ours) known = known || FitsRoute(request, route);
    if (known) continue;
    if (f[2] == "GET" || f[2] == "HEAD" || f[2] == "OPTIONS") {
      std::printf("note: a read this test did not send: %s\n", line.c_str());
    } else {
      out.push_back(line);
    }
  }
  return out;
}

int ServerProcess::Kill(int sig) {
  // Also protects the call below: kill with 0 or -1 would signal a whole group of processes.
  if (pid_ <= 0) return -1;
  ::kill(pid_, sig);
  int status = 0;
  // Blocks until the child has ended, so sig must be one that ends it.
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

}  // namespace ferlavo::robustness
