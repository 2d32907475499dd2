#pragma once

// The connection loop over an in-memory stream, for tests and the fuzzer.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <exception>
#include <string>
#include <string_view>

#include "platform/http/connection.h"

namespace ferlavo::http {

// Feeds `input` to the loop, the peer sending nothing more after it, and returns what the
// loop wrote back. `threw` (when given) tells whether an exception left the loop.
inline std::string ServeBytes(std::string_view input, const ConnectionConfig& config,
                              bool* threw = nullptr) {
  boost::asio::io_context io;
  boost::beast::test::stream server(io), client(io);
  server.connect(client);
  client.write_some(boost::asio::buffer(input.data(), input.size()));
  client.close();
  ConnectionTracker tracker;
  bool failed = false;
  boost::asio::co_spawn(io, ServeConnection(server, config, tracker),
                        [&failed](const std::exception_ptr& e) { failed = e != nullptr; });
  io.run();
  if (threw) *threw = failed;
  return std::string(client.str());
}

}  // namespace ferlavo::http
