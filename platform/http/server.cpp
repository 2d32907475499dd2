#include "platform/http/server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <cctype>
#include <chrono>
#include <thread>

#include "platform/http/connection.h"
#include "platform/log/log.h"

namespace ferlavo::http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct Server::Impl {
  explicit Impl(HandlerFunc h) : handler(std::move(h)), acceptor(io) {}
  HandlerFunc handler;
  asio::io_context io;
  tcp::acceptor acceptor;
  std::atomic<bool> shut{false};
  std::atomic<int> listen_fd{-1};  // for Shutdown, which runs on another thread
};

Server::Server(HandlerFunc handler) : impl_(std::make_unique<Impl>(std::move(handler))) {}
Server::~Server() = default;

namespace {

// System messages read in lower case, as in "address already in use".
std::string LowerFirst(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

}  // namespace

Status Server::Listen(const std::string& address) {
  size_t colon = address.rfind(':');
  std::string host = colon == std::string::npos ? "" : address.substr(0, colon);
  std::string port_text = colon == std::string::npos ? address : address.substr(colon + 1);
  uint16_t port = static_cast<uint16_t>(std::stoi(port_text));
  auto fail = [&](const char* op, const boost::system::error_code& ec) {
    return Error("listen tcp " + address + ": " + op + ": " + LowerFirst(ec.message()));
  };
  boost::system::error_code ec;
  tcp::endpoint ep;
  if (host.empty()) {
    ep = tcp::endpoint(tcp::v6(), port);
    impl_->acceptor.open(ep.protocol(), ec);
    if (ec) {
      // No IPv6 on this host: every IPv4 address then.
      ep = tcp::endpoint(tcp::v4(), port);
      ec.clear();
      impl_->acceptor.open(ep.protocol(), ec);
      if (ec) return fail("socket", ec);
    } else {
      impl_->acceptor.set_option(asio::ip::v6_only(false), ec);
      if (ec) return fail("setsockopt", ec);
    }
  } else {
    auto addr = asio::ip::make_address(host, ec);
    if (ec) return fail("socket", ec);
    ep = tcp::endpoint(addr, port);
    impl_->acceptor.open(ep.protocol(), ec);
    if (ec) return fail("socket", ec);
  }
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (ec) return fail("setsockopt", ec);
  impl_->acceptor.bind(ep, ec);
  if (ec) return fail("bind", ec);
  impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen", ec);
  impl_->listen_fd.store(impl_->acceptor.native_handle());
  return Ok();
}

uint16_t Server::Port() const {
  boost::system::error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

Status Server::Serve() {
  auto delay = std::chrono::milliseconds(5);
  while (true) {
    tcp::socket socket(impl_->io);
    boost::system::error_code ec;
    impl_->acceptor.accept(socket, ec);
    if (impl_->shut.load()) {
      boost::system::error_code ignored;
      impl_->acceptor.close(ignored);
      return Error("http: Server closed");
    }
    if (ec) {
      if (ec == asio::error::bad_descriptor) return Error("accept tcp: " + ec.message());
      // Out of file descriptors and the like: wait a little and go on.
      log::Print("http: Accept error: " + LowerFirst(ec.message()) + "; retrying in " +
                 std::to_string(delay.count()) + "ms");
      std::this_thread::sleep_for(delay);
      delay = std::min(delay * 2, std::chrono::milliseconds(1000));
      continue;
    }
    delay = std::chrono::milliseconds(5);
    socket.set_option(tcp::no_delay(true), ec);
    std::thread([s = std::move(socket), h = &impl_->handler]() mutable {
      ServeConnection(s, *h);
      boost::system::error_code ignored;
      s.shutdown(tcp::socket::shutdown_both, ignored);
      s.close(ignored);
    }).detach();
  }
}

void Server::Shutdown() {
  impl_->shut.store(true);
  // Only the syscall here: it wakes the thread blocked in accept(), which then closes the
  // acceptor itself, so the two threads never touch the acceptor object at once.
  if (int fd = impl_->listen_fd.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace ferlavo::http
