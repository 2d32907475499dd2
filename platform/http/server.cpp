#include "platform/http/server.h"

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <cctype>
#include <charconv>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/http/connection.h"
#include "platform/log/log.h"

// Coroutine frames: see connection.h.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace ferlavo::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Phase = ConnectionPhase;

namespace {

// Descriptors kept free of connections: the database's pooled connections (three files
// each), the log and the listener; the event loops need theirs besides.
constexpr size_t kReservedDescriptors = 320;
// One loop per core: more runnable loops than cores make the kernel share a core between
// two of them in slices of milliseconds, and every request on the waiting one pays for it
// (p99 of a page of sessions at 32 connections on six cores: 7.5 ms with two loops per
// core, 0.7-2 ms with one). Handlers run on the workers, so a loop never waits for the
// database; two loops still keep one long write of an answer from holding up the rest.
constexpr unsigned kLoopsPerCore = 1;
constexpr unsigned kMinLoops = 2;
// Workers run the handlers, which may wait for SQLite's write lock (up to its busy timeout)
// or the disk: a few more than cores in each of two pools, one for reads and one for
// writes, so that reads go on beside writers that wait; bounded, so that a flood of
// waiting writes cannot make threads without end (they queue instead).
constexpr unsigned kExtraWorkers = 4;
constexpr unsigned kMinWorkers = 6;
constexpr unsigned kMaxWorkers = 16;
// How long a worker out of tasks spins before it sleeps: a little longer than a client
// takes to send its next request over the local network.
constexpr std::chrono::microseconds kWorkerSpin{100};
// Past this many connections memory, not descriptors, is what runs out: each one holds
// buffers here and socket memory in the kernel.
constexpr size_t kMaxConnections = 16384;

// System messages read in lower case, as in "address already in use".
std::string LowerFirst(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// Raises the soft descriptor limit to the hard one; returns the soft limit then in force.
size_t RaiseDescriptorLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
  if (lim.rlim_cur < lim.rlim_max) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    // An unlimited hard limit cannot be taken literally; the kernel's own ceiling can.
    if (raised.rlim_cur == RLIM_INFINITY) raised.rlim_cur = 1u << 20;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  return lim.rlim_cur == RLIM_INFINITY ? size_t{1} << 20 : static_cast<size_t>(lim.rlim_cur);
}

// How far the open connections may run over the cap while the evicted ones are closing.
constexpr size_t kPendingEvictions = 64;
// After this many connections have closed, their memory is handed back to the system: glibc
// keeps what the I/O threads freed in their arenas otherwise, and a flood of sockets would
// leave the process that much larger for good.
constexpr size_t kTrimAfterClosed = 1000;
constexpr std::chrono::seconds kTrimInterval{2};

// Each event loop holds an epoll, an eventfd and a timerfd.
constexpr size_t kDescriptorsPerLoop = 3;

// The cores this process may run on: under taskset or a container's cpu set, loops beyond
// those only crowd the thread that holds SQLite's write lock.
unsigned UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned LoopCount() {
  static const unsigned count = std::max(kMinLoops, kLoopsPerCore * UsableCores());
  return count;
}

}  // namespace

unsigned IoLoopCount() { return LoopCount(); }

unsigned DefaultWorkerCount() {
  return std::clamp(UsableCores() + kExtraWorkers, kMinWorkers, kMaxWorkers);
}

namespace {

size_t CapFor(size_t descriptors) {
  const size_t reserved =
      kReservedDescriptors + kDescriptorsPerLoop * (LoopCount() + 1) + kPendingEvictions;
  size_t cap = descriptors > 2 * reserved ? descriptors - reserved : descriptors / 2;
  return std::clamp<size_t>(cap, 1, kMaxConnections);
}

// Lets one log line through per second at most, so that a flood cannot flood the log.
class OncePerSecond {
 public:
  bool Ready() {
    int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
    int64_t last = last_.load(std::memory_order_relaxed);
    return now - last >= 1000 && last_.compare_exchange_strong(last, now);
  }

 private:
  std::atomic<int64_t> last_{-1000000};
};

}  // namespace

// One accepted socket and its place among the connections.
struct Connection final : ConnectionTracker, RegisteredConnection {
  Connection(tcp::socket socket, ConnectionRegistry& r) : stream(std::move(socket)), registry(r) {
    boost::system::error_code ignored;
    stream.socket().set_option(tcp::no_delay(true), ignored);
    // Writes try the socket at once and wait only for what it does not take.
    stream.socket().non_blocking(true, ignored);
  }
  ~Connection() override {
    if (registry.Remove(this) && registry.on_drained) registry.on_drained();
  }
  void Enter(Phase phase) override { registry.Move(this, phase); }
  void Progress(uint64_t bytes) override { BodyProgress(bytes); }
  bool MakeRoom() override { return registry.EvictOne(this, false); }
  bool Draining() const override { return registry.Draining(); }

  // The registry's choices come from any thread; they take effect on the connection's own.
  void Evict(uint64_t moves) override {
    asio::post(stream.get_executor(), [self = Self(), moves] {
      if (self->Moves() == moves) self->Close();  // else it moved on meanwhile
    });
  }
  void Shut(bool all) override {
    asio::post(stream.get_executor(), [self = Self(), all] {
      Phase p = self->registry.PhaseOf(self.get());
      if (all || p == Phase::kIdle || p == Phase::kHead) self->Close();
    });
  }

  // On the connection's own thread.
  void Close() {
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.close();
  }

  std::shared_ptr<Connection> Self() {
    return std::static_pointer_cast<Connection>(shared_from_this());
  }
  uint64_t Moves() const { return registry.MovesOf(this); }

  beast::tcp_stream stream;  // its executor is the connection's loop
  ConnectionRegistry& registry;
};

// One event loop per I/O thread: a connection stays on the loop that accepted it, which
// serialises it as a strand would, and a loop's own completions never wake another thread.
// The acceptor and the shutdown have a loop of their own, so that no handler can hold up
// accepting.
struct Loop {
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
};

struct Server::Impl {
  Impl(HandlerFunc h, BodyLimitFunc l)
      : acceptor(control.io), grace_timer(control.io), trim_timer(control.io) {
    config.handler = std::move(h);
    config.body_limit = std::move(l);
    registry.on_drained = [this] { asio::post(control.io, [this] { grace_timer.cancel(); }); };
  }

  asio::awaitable<void> AcceptLoop();
  void Start(tcp::socket socket);
  void BeginShutdown(std::chrono::milliseconds grace);  // on the control loop
  void ScheduleTrim();                                  // on the control loop
  void Release();                                       // lets every loop run out
  static void Run(Loop& loop, Impl& impl);
  void Notice(const std::string& line) {
    if (log_limit.Ready()) log::Print(line);
  }

  ConnectionConfig config;
  std::unique_ptr<MemoryBudget> budget;
  unsigned worker_count = DefaultWorkerCount();
  std::unique_ptr<WorkerPool> readers, writers;  // made by Serve
  ConnectionRegistry registry;  // outlives the loops, whose leftovers may still refer to it
  Loop control;
  std::vector<std::unique_ptr<Loop>> loops;  // set up by Serve, then fixed
  size_t next_loop = 0;                      // on the control loop
  tcp::acceptor acceptor;
  asio::steady_timer grace_timer;
  asio::steady_timer trim_timer;
  size_t most_open = 0;  // since the last trim; on the control loop
  size_t cap = CapFor(1024);
  std::atomic<bool> stopping{false};
  std::optional<Error> failure;  // why serving stopped on its own; set on the control loop
  uint64_t refused = 0;          // on the control loop
  OncePerSecond log_limit;
};

Server::Server(HandlerFunc handler, BodyLimitFunc body_limit)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(body_limit))) {}
Server::~Server() = default;

void Server::SetHeadCheck(HeadCheckFunc check) { impl_->config.head_check = std::move(check); }
void Server::SetRefusals(RefusalFunc refusal) { impl_->config.refusal = std::move(refusal); }
void Server::SetMemoryBudget(uint64_t bytes) {
  impl_->budget = bytes == 0 ? nullptr : std::make_unique<MemoryBudget>(bytes);
  impl_->config.budget = impl_->budget.get();
}
void Server::SetWorkers(unsigned n) { impl_->worker_count = n; }
void Server::SetOnLoop(OnLoopFunc on_loop) { impl_->config.on_loop = std::move(on_loop); }
const MemoryBudget* Server::Budget() const { return impl_->budget.get(); }

Status Server::Listen(const std::string& address) {
  size_t colon = address.rfind(':');
  std::string host = colon == std::string::npos ? "" : address.substr(0, colon);
  std::string port_text = colon == std::string::npos ? address : address.substr(colon + 1);
  // "[::1]:8080": the brackets only set the IPv6 address apart from the port.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  uint16_t port = 0;
  auto [end, perr] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port_text.empty() || perr != std::errc() || end != port_text.data() + port_text.size()) {
    return Error("listen tcp " + address + ": invalid port \"" + port_text + "\"");
  }
  auto fail = [&](const char* op, const boost::system::error_code& ec) {
    return Error("listen tcp " + address + ": " + op + ": " + LowerFirst(ec.message()));
  };
  tcp::acceptor& acceptor = impl_->acceptor;
  boost::system::error_code ec;
  tcp::endpoint ep;
  if (host.empty()) {
    ep = tcp::endpoint(tcp::v6(), port);
    acceptor.open(ep.protocol(), ec);
    if (ec) {
      // No IPv6 on this host: every IPv4 address then.
      ep = tcp::endpoint(tcp::v4(), port);
      ec.clear();
      acceptor.open(ep.protocol(), ec);
      if (ec) return fail("socket", ec);
    } else {
      acceptor.set_option(asio::ip::v6_only(false), ec);
      if (ec) return fail("setsockopt", ec);
    }
  } else {
    auto addr = asio::ip::make_address(host, ec);
    if (ec) return fail("socket", ec);
    ep = tcp::endpoint(addr, port);
    acceptor.open(ep.protocol(), ec);
    if (ec) return fail("socket", ec);
  }
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (ec) return fail("setsockopt", ec);
  acceptor.bind(ep, ec);
  if (ec) return fail("bind", ec);
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen", ec);
  impl_->cap = CapFor(RaiseDescriptorLimit());
  return Ok();
}

uint16_t Server::Port() const {
  boost::system::error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

size_t Server::ConnectionCap() const { return impl_->cap; }

asio::awaitable<void> Server::Impl::AcceptLoop() {
  auto backoff = std::chrono::milliseconds(5);
  asio::steady_timer pause(control.io);
  while (true) {
    // Evictions take effect on the connections' own loops; while too many are pending,
    // accepting waits, so that descriptors stay below the limit.
    while (registry.Open() >= cap + kPendingEvictions && !stopping.load()) {
      // An eviction whose connection moved on meanwhile (its head arrived) frees nothing:
      // without another choice accepting would wait for a time-out.
      registry.EvictOne();
      pause.expires_after(std::chrono::milliseconds(1));
      co_await pause.async_wait(detail::kNoThrow);
    }
    // Without a thread of its own any more, the control loop serves as well.
    Loop& loop = loops.empty() ? control : *loops[next_loop++ % loops.size()];
    auto [ec, socket] = co_await acceptor.async_accept(loop.io, detail::kNoThrow);
    if (stopping.load()) co_return;
    if (!ec) {
      backoff = std::chrono::milliseconds(5);
      Start(tcp::socket(std::move(socket)));
      continue;
    }
    if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) {
      failure = Error("accept tcp: " + ec.message());
      BeginShutdown(std::chrono::seconds(5));
      co_return;
    }
    // Out of descriptors or memory: make room and go on.
    bool made_room = registry.EvictOne();
    auto wait = made_room ? std::chrono::milliseconds(1) : backoff;
    Notice("http: Accept error: " + LowerFirst(ec.message()) + "; retrying in " +
           std::to_string(wait.count()) + "ms; " + std::to_string(registry.Evicted()) +
           " wartende Verbindungen bisher geschlossen");
    if (!made_room) backoff = std::min(backoff * 2, std::chrono::milliseconds(1000));
    pause.expires_after(wait);
    co_await pause.async_wait(detail::kNoThrow);
  }
}

namespace {

asio::awaitable<void> RunConnection(std::shared_ptr<Connection> c, const ConnectionConfig& config) {
  co_await ServeConnection(c->stream, config, *c);
  c->Close();
}

}  // namespace

void Server::Impl::Start(tcp::socket socket) {
  if (registry.Open() >= cap) {
    if (!registry.EvictOne() && registry.Open() >= cap + kPendingEvictions) {
      // Every connection has a request under way: this one waits its turn elsewhere.
      ++refused;
      Notice("http: Verbindungsgrenze von " + std::to_string(cap) + " erreicht, alle belegt; " +
             std::to_string(refused) + " Verbindungen abgewiesen");
      return;
    }
    // Without one to give up (they all began just now) it is let in all the same, within
    // the room kept for evictions under way; past that, accepting waits.
    Notice("http: Verbindungsgrenze von " + std::to_string(cap) + " erreicht; " +
           std::to_string(registry.Evicted()) + " wartende Verbindungen bisher geschlossen");
  }
  registry.Admit();
  most_open = std::max(most_open, registry.Open());
  // The connection is made on its own loop, so that its memory comes from that thread's
  // arena: what a flood of connections leaves behind there can be given back whole.
  auto ex = socket.get_executor();
  auto made = [this](tcp::socket s) {
    try {
      auto conn = std::make_shared<Connection>(std::move(s), registry);
      registry.Add(conn.get());
      auto conn_ex = conn->stream.get_executor();
      asio::co_spawn(conn_ex, RunConnection(std::move(conn), config), asio::detached);
    } catch (const std::exception& e) {
      // Out of memory: the socket closes with its object, serving goes on.
      registry.Withdraw();
      registry.EvictOne();
      Notice(std::string("http: Verbindung nicht angenommen: ") + e.what());
    }
  };
  try {
    asio::post(ex, [made, s = std::move(socket)]() mutable { made(std::move(s)); });
  } catch (const std::exception& e) {
    registry.Withdraw();
    Notice(std::string("http: Verbindung nicht angenommen: ") + e.what());
  }
}

void Server::Impl::ScheduleTrim() {
  trim_timer.expires_after(kTrimInterval);
  trim_timer.async_wait([this](boost::system::error_code ec) {
    if (ec || stopping.load()) return;
    const size_t open = registry.Open();
    if (open + kTrimAfterClosed < most_open) malloc_trim(0);
    most_open = open;
    ScheduleTrim();
  });
}

void Server::Impl::BeginShutdown(std::chrono::milliseconds grace) {
  stopping.store(true);
  trim_timer.cancel();
  boost::system::error_code ignored;
  acceptor.close(ignored);
  registry.CloseConnections(false);
  grace_timer.expires_after(grace);
  grace_timer.async_wait([this](boost::system::error_code) {
    // Cancelled once the last connection went; else the grace is over.
    registry.CloseConnections(true);
    Release();  // a handler still running ends on its own, then its loop returns
  });
  if (registry.Open() == 0) grace_timer.cancel();
}

void Server::Impl::Release() {
  for (auto& loop : loops) loop->work.reset();
  control.work.reset();
}

void Server::Impl::Run(Loop& loop, Impl& impl) {
  while (true) {
    try {
      loop.io.run();
      return;
    } catch (const std::exception& e) {
      // A handler of the I/O machinery failed; the loop goes on.
      impl.Notice(std::string("http: ") + e.what());
    }
  }
}

Status Server::Serve() {
  Impl& impl = *impl_;
  if (!impl.acceptor.is_open()) return Error("http: Server not listening");
  if (impl.stopping.load()) return Ok();
  const unsigned wanted = LoopCount();
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < wanted; ++i) {
    try {
      auto loop = std::make_unique<Loop>();
      pool.emplace_back([&impl, l = loop.get()] { Impl::Run(*l, impl); });
      impl.loops.push_back(std::move(loop));
    } catch (const std::exception& e) {
      // Fewer threads serve more slowly, but they serve.
      log::Print("http: " + std::to_string(pool.size()) + " I/O-Threads statt " +
                 std::to_string(wanted) + ": " + e.what());
      break;
    }
  }
  if (impl.worker_count > 0) {
    try {
      impl.readers = std::make_unique<WorkerPool>(impl.worker_count, kWorkerSpin);
      impl.writers = std::make_unique<WorkerPool>(impl.worker_count, kWorkerSpin);
      impl.config.readers = impl.readers.get();
      impl.config.writers = impl.writers.get();
    } catch (const std::exception& e) {
      impl.config.readers = nullptr;
      // Handlers then run on the loops: slower beside a waiting writer, but served.
      log::Print(std::string("http: keine Worker-Threads: ") + e.what());
    }
  }
  asio::co_spawn(impl.control.io, impl.AcceptLoop(), asio::detached);
  asio::post(impl.control.io, [&impl] { impl.ScheduleTrim(); });
  Impl::Run(impl.control, impl);
  for (std::thread& t : pool) t.join();
  // A handler still running was counted as its loop's work, so every loop waited for it:
  // the workers have nothing left.
  if (impl.readers) impl.readers->Join();
  if (impl.writers) impl.writers->Join();
  if (impl.failure) return *impl.failure;
  return Ok();
}

void Server::Shutdown(std::chrono::milliseconds grace) {
  Impl& impl = *impl_;
  asio::post(impl.control.io, [&impl, grace] {
    if (impl.stopping.load()) return;
    impl.BeginShutdown(grace);
  });
}

}  // namespace ferlavo::http
