#pragma once

// The ferlavo binary as a child process in a directory of its own, on the fixed port 8080.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace ferlavo::robustness {

// The binary under test: FERLAVO_BIN from the environment, else the one this test was
// built with.
std::string BinaryPath();

// A fresh directory under the temporary directory; removed by RemoveDir.
std::string MakeTempDir();
void RemoveDir(const std::string& dir);

// The request lines of the server's log whose "METHOD PATH" fits none of the routes in
// `ours` and whose method may change data (reads are printed and passed over). A route is
// "METHOD /path" in which "{}" stands for one path segment of digits, an id. The port is shared
// with other programs on this machine; a write from one of them would change the data behind the
// test's back, and this names the cause of the failure it leads to.
std::vector<std::string> ForeignWrites(const std::string& log_path,
                                       const std::vector<std::string_view>& ours);

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess() { Kill(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts the binary in `dir` (its log appended to dir/server.log) once the port is free,
  // waiting up to FERLAVO_PORT_WAIT seconds (120 by default) for another program's server
  // to go, and returns when it
  // answers from a socket it holds itself. On failure returns false with the reason in
  // `error`.
  bool Start(const std::string& dir, std::string* error);

  // From the next Start on, the process runs with this descriptor limit, soft and hard
  // (0: inherited), as a service manager may set it.
  void set_descriptor_limit(unsigned long n) { descriptor_limit_ = n; }

  // From the next Start on, the process runs on the first `n` CPUs it may use (0: all).
  void set_cpus(unsigned n) { cpus_ = n; }

  // From the next Start on, the process joins the cgroup whose process list is `procs`
  // (the cgroup's cgroup.procs file; "" for none) before it executes.
  void set_cgroup_procs(std::string procs) { cgroup_procs_ = std::move(procs); }

  // From the next Start on, the process gets NAME=VALUE in its environment.
  void set_env(std::string name, std::string value) {
    env_.push_back(std::move(name) + "=" + std::move(value));
  }

  pid_t pid() const { return pid_; }

  // Ends the process with `sig` and reaps it; returns its wait status, or -1 when it was
  // not running.
  int Kill(int sig = 9);

  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  unsigned long descriptor_limit_ = 0;
  unsigned cpus_ = 0;
  std::string cgroup_procs_;
  std::vector<std::string> env_;
};

}  // namespace ferlavo::robustness
