#pragma once

// A plain HTTP/1.1 and 1.0 server: one thread per connection, its requests one after the
// other, keep-alive, no time-outs, request headers up to 1 MiB, no body limit.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/errors/error.h"
#include "platform/http/http.h"

namespace ferlavo::http {

class Server {
 public:
  explicit Server(HandlerFunc handler);
  ~Server();

  // Opens the port: ":8080" listens on every local address, IPv4 and IPv6; "127.0.0.1:0"
  // on an ephemeral loopback port. Error text like
  // "listen tcp :8080: bind: address already in use".
  Status Listen(const std::string& address);

  // The bound port, after Listen.
  uint16_t Port() const;

  // Accepts connections until the listener fails; returns that error.
  Status Serve();

  // Closes the listener, so Serve returns. Connections already open go on.
  void Shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Serves the requests of one connection given as a file descriptor-free byte stream; used
// by the server for each socket and by tests over an in-memory stream. Defined in
// connection.h.

}  // namespace ferlavo::http
