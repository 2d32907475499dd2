#pragma once

// A plain HTTP/1.1 and 1.0 server. A fixed pool of I/O threads, one per core (at least two),
// each with an event loop of its own, serves every connection; a connection waiting for a
// client costs a few KB, not a thread. The loops only read and write: the requests of one
// connection are handled one after the other on bounded pools of workers, one for reads
// and one for writes, where handlers may block (on the database) without holding up other
// connections or, in the case of writes that wait for the lock, reads. Time-outs and limits
// are in connection.h.
//
// Connections are capped below the descriptor limit (its soft value is raised to the hard
// one when listening), and what clients make the server hold is capped by a memory budget.
// At either cap, or when accepting fails for want of descriptors or memory, one connection
// is given up (connection_registry.h): an idle kept-alive one, else the one that has waited
// longest for a whole request head, else the slowest body; a client that sends its request
// at once always gets in. A request that finds no memory even so is answered 503.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/errors/error.h"
#include "platform/http/http.h"

namespace ferlavo::http {

class MemoryBudget;

// A few more workers than the cores the process may run on, within bounds, for each pool.
unsigned DefaultWorkerCount();
// The I/O loops a server runs: one per core it may run on, at least two.
unsigned IoLoopCount();

class Server {
 public:
  // `body_limit` gives each request's largest body (empty: kDefaultBodyLimit everywhere).
  explicit Server(HandlerFunc handler, BodyLimitFunc body_limit = {});
  ~Server();

  // Opens the port: ":8080" listens on every local address, IPv4 and IPv6; "127.0.0.1:0"
  // on an ephemeral loopback port. Error text like
  // "listen tcp :8080: bind: address already in use".
  Status Listen(const std::string& address);

  // Before Serve: the check of every request head before its body is read; the answers to
  // requests the server refuses by itself; the memory that clients may make it hold, all
  // connections together (0: not counted); the workers of each of the two pools that run the
  // handlers (0: the loops run them; default DefaultWorkerCount()).
  void SetHeadCheck(HeadCheckFunc check);
  void SetRefusals(RefusalFunc refusal);
  void SetMemoryBudget(uint64_t bytes);
  void SetWorkers(unsigned n);
  void SetOnLoop(OnLoopFunc on_loop);
  const MemoryBudget* Budget() const;

  // The bound port, after Listen.
  uint16_t Port() const;

  // The most connections held open at once, after Listen.
  size_t ConnectionCap() const;

  // Serves on the pool (the calling thread among it) until Shutdown, then returns Ok once
  // every connection is closed; returns an error when serving cannot go on.
  Status Serve();

  // Stops accepting, lets the requests under way finish for up to `grace`, closes every
  // connection and makes Serve return. Callable from any thread, before or during Serve,
  // and more than once (the first call counts). Not async-signal-safe: call it from a
  // thread that waits for the signal.
  void Shutdown(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ferlavo::http
