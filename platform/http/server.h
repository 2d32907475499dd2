#pragma once

// A plain HTTP/1.1 and 1.0 server. A fixed pool of I/O threads, one per core (at least four), each
// with an event loop of its own, serves every connection; a connection waiting for a client costs a
// few KB, not a thread. The requests of one connection are served one after the other on
// its loop; handlers may block (on the database) there. Time-outs and limits are in
// connection.h.
//
// Connections are capped below the descriptor limit (its soft value is raised to the hard
// one when listening). At the cap, or when accepting fails for want of descriptors or
// memory, the connection that has waited longest without sending a whole request head is
// closed, an idle kept-alive one first, so that a client that sends its request at once
// always gets in.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/errors/error.h"
#include "platform/http/http.h"

namespace ferlavo::http {

class Server {
 public:
  // `body_limit` gives each request's largest body (empty: kDefaultBodyLimit everywhere).
  explicit Server(HandlerFunc handler, BodyLimitFunc body_limit = {});
  ~Server();

  // Opens the port: ":8080" listens on every local address, IPv4 and IPv6; "127.0.0.1:0"
  // on an ephemeral loopback port. Error text like
  // "listen tcp :8080: bind: address already in use".
  Status Listen(const std::string& address);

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
