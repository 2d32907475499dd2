#pragma once

// The request loop of one connection over any asynchronous Beast stream: the server runs it
// over TCP, the tests and the fuzzer over an in-memory stream. Kept in a header of its own
// so that only the server and its tests pay for Beast.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <new>
#include <string>

#include "platform/http/http.h"
#include "platform/http/request_parser.h"

// Asio allocates coroutine frames with an operator new of its own and frees them with the
// matching delete; GCC 12 under the sanitizers takes the pair for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace ferlavo::http {

// How long a client may take; each bound keeps a client that stops half-way from holding
// its connection.
// The head of a request, from its first byte: clients send it in one go.
inline constexpr std::chrono::seconds kHeadTimeout{10};
// The longest pause inside a body: room for a phone whose signal drops for a while.
inline constexpr std::chrono::seconds kBodyGapTimeout{30};
// A whole body: the largest allowed one at a slow upload rate, with room to spare.
inline constexpr std::chrono::seconds kBodyTimeout{120};
// A kept-alive connection between requests: browsers reuse theirs within that time.
inline constexpr std::chrono::seconds kIdleTimeout{120};
// One answer: a client that stops reading must not keep its connection for ever.
inline constexpr std::chrono::seconds kWriteTimeout{60};
// After a refusal, the rest of the request is read and dropped this long, so that the
// client reads the answer before unread bytes make the kernel reset the connection.
inline constexpr std::chrono::seconds kLingerTimeout{2};

// The request head, start line and every field together; a single field may use all of it.
inline constexpr uint32_t kHeaderLimit = 1u << 20;

// What the loop tells its server about the connection, and what it asks.
class ConnectionTracker {
 public:
  enum class Phase {
    kIdle,  // kept alive after an answer, waiting for the next request's first byte
    kHead,  // waiting for a whole request head, from the connection's start or first byte
    kBusy,  // reading a body, handling, answering
  };
  virtual ~ConnectionTracker() = default;
  virtual void Enter(Phase) {}
  // The server stops: answer the request under way, then close.
  virtual bool Draining() const { return false; }
};

// What the loop serves with. The handler and the limit function are shared by every
// connection and only read.
struct ConnectionConfig {
  HandlerFunc handler;
  BodyLimitFunc body_limit;  // empty: kDefaultBodyLimit everywhere
};

namespace detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

inline constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// Only real sockets have deadlines; the in-memory test stream has none.
template <class Stream>
void ExpireAt(Stream& stream, std::chrono::steady_clock::time_point when) {
  if constexpr (requires { stream.expires_at(when); }) stream.expires_at(when);
}
template <class Stream>
void ExpireAfter(Stream& stream, std::chrono::steady_clock::duration d) {
  ExpireAt(stream, std::chrono::steady_clock::now() + d);
}

// What an idle connection reads its next request into; a larger head grows the buffer.
inline constexpr size_t kIdleBuffer = 1024;

// The "Date" header for the current second, cached per thread.
inline const std::string& DateHeader() {
  thread_local std::time_t last = 0;
  thread_local std::string text;
  std::time_t now = std::time(nullptr);
  if (now != last) {
    last = now;
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    text.assign(buf, n);
  }
  return text;
}

inline bool BodyAllowed(int status) {
  return !(status >= 100 && status < 200) && status != 204 && status != 304;
}

// Serialises the whole answer into one buffer, so it goes out in one write; of a file body
// only the head.
inline std::string SerializeResponse(const Request& req, const ResponseWriter& w, bool close) {
  const int status = w.status();
  std::string out;
  out.reserve(256 + w.body().size());
  out += "HTTP/1.1 ";
  out += std::to_string(status);
  out += ' ';
  out += StatusText(status);
  out += "\r\n";
  bool has_length = false, has_date = false;
  for (const auto& f : w.Header().All()) {
    if (EqualFoldASCII(f.name, "Content-Length")) {
      if (!BodyAllowed(status)) continue;
      has_length = true;
    }
    if (EqualFoldASCII(f.name, "Connection") || EqualFoldASCII(f.name, "Transfer-Encoding")) {
      continue;
    }
    if (EqualFoldASCII(f.name, "Date")) has_date = true;
    out += f.name;
    out += ": ";
    out += f.value;
    out += "\r\n";
  }
  if (!has_date) {
    out += "Date: ";
    out += DateHeader();
    out += "\r\n";
  }
  if (!has_length && BodyAllowed(status)) {
    out += "Content-Length: ";
    out += std::to_string(w.body_size());
    out += "\r\n";
  }
  if (close) {
    out += "Connection: close\r\n";
  } else if (req.version == 10) {
    out += "Connection: keep-alive\r\n";
  }
  out += "\r\n";
  if (req.method != "HEAD" && BodyAllowed(status)) out += w.body();
  return out;
}

// "1 MiB", "64 MiB", or bytes when the limit is no whole number of MiB.
inline std::string SizeText(uint64_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " Bytes";
}

// The German text of a refusal, in the error envelope the API uses everywhere.
inline std::string RefusalBody(int status, uint64_t body_limit) {
  std::string message;
  switch (status) {
    case 413:
      message = "Anfrage zu groß: höchstens " + SizeText(body_limit) + " erlaubt";
      break;
    case 431:
      message = "Kopfzeilen zu groß: höchstens " + SizeText(kHeaderLimit) + " erlaubt";
      break;
    case 501:
      message = "Transfer-Encoding nicht unterstützt: nur chunked";
      break;
    default:
      message = "Ungültige Anfrage";
  }
  return "{\"error\":\"" + message + "\"}\n";
}

// A request read whole, or why there is none.
struct Incoming {
  bool ok = false;
  Request request;
  bool keep_alive = false;
  int refusal = 0;  // without a request: the status to refuse with, 0 to close quietly
  uint64_t body_limit = kDefaultBodyLimit;
};

// A peer that went away or took too long is closed quietly; anything else malformed is
// refused.
inline bool Quiet(const boost::system::error_code& ec) {
  return ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
         ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
         ec == asio::error::operation_aborted || ec == beast::error::timeout ||
         ec == bhttp::error::partial_message;
}

// Feeds the parser from `buffer`, reading more from `stream` until `ready()` holds; each
// read must end by `deadline()`. Bytes already buffered are parsed at once, without a
// round through the event loop.
template <class Stream, class Ready, class Deadline>
asio::awaitable<boost::system::error_code> Parse(Stream& stream, beast::flat_buffer& buffer,
                                                 RequestParser& parser, Ready ready,
                                                 Deadline deadline) {
  boost::system::error_code ec;
  while (!ready()) {
    if (buffer.size() > 0) {
      size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      if (ec && ec != bhttp::error::need_more) co_return ec;
      ec = {};
      if (used > 0 && buffer.size() > 0) continue;
    }
    if (ready()) break;
    if (buffer.size() >= buffer.max_size()) co_return bhttp::error::buffer_overflow;
    size_t room = std::max<size_t>(512, buffer.capacity() - buffer.size());
    room = std::min({room, size_t{65536}, buffer.max_size() - buffer.size()});
    ExpireAt(stream, deadline());
    auto [rec, n] = co_await stream.async_read_some(buffer.prepare(room), kNoThrow);
    if (rec == asio::error::eof) {
      if (!parser.got_some()) co_return bhttp::error::end_of_stream;
      parser.put_eof(ec);
      co_return ec ? ec : bhttp::error::partial_message;
    }
    if (rec) co_return rec;
    buffer.commit(n);
  }
  co_return ec;
}

// Writes `data` whole; false when the peer is gone or too slow. What the socket takes at
// once is written without a round through the event loop.
template <class Stream>
asio::awaitable<bool> Send(Stream& stream, std::string_view data) {
  if constexpr (requires { stream.socket(); }) {
    boost::system::error_code ec;
    size_t n = stream.socket().write_some(asio::buffer(data.data(), data.size()), ec);
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again) co_return false;
    if (!ec) data.remove_prefix(n);
    if (data.empty()) co_return true;
  }
  ExpireAfter(stream, kWriteTimeout);
  auto [ec, n] =
      co_await asio::async_write(stream, asio::buffer(data.data(), data.size()), kNoThrow);
  co_return !ec;
}

// Writes the answer: head and body in one piece, or a file body piece by piece after its
// head, so that only one piece of it is held at a time. False when the peer is gone, too
// slow, or the file cannot be read (the connection must close: its length was promised).
template <class Stream>
asio::awaitable<bool> SendResponse(Stream& stream, const Request& req, const ResponseWriter& w,
                                   bool close) {
  if (!co_await Send(stream, SerializeResponse(req, w, close))) co_return false;
  const FileBody* file = w.file();
  if (file == nullptr || req.method == "HEAD" || !BodyAllowed(w.status())) co_return true;
  std::string piece;
  for (uint64_t sent = 0; sent < file->size(); sent += piece.size()) {
    if (!file->ReadPiece(sent, piece) || !co_await Send(stream, piece)) co_return false;
  }
  co_return true;
}

// The status for a read that stopped with `ec`: the parser's own refusal, 431 for a head
// too large, 0 (close quietly) for a peer that went away or took too long, else 400.
inline int RefusalFor(const boost::system::error_code& ec, const RequestParser& parser, bool head) {
  if (parser.refusal() != 0) return parser.refusal();
  if (head && (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow)) {
    return 431;
  }
  return Quiet(ec) ? 0 : 400;
}

// Reads the next request from `buffer` and `stream` and maps every way of failing, an
// exception included, to its answer.
template <class Stream>
asio::awaitable<Incoming> ReadRequest(Stream& stream, beast::flat_buffer& buffer,
                                      const ConnectionConfig& config, ConnectionTracker& tracker,
                                      bool first) {
  using Phase = ConnectionTracker::Phase;
  using Clock = std::chrono::steady_clock;
  Incoming in;
  try {
    if (tracker.Draining()) co_return in;
    if (buffer.size() == 0) {
      // Between requests the buffer of a large head is given back.
      if (buffer.capacity() > kIdleBuffer) buffer.shrink_to_fit();
      // A new connection waits for its head from the start; only one that was answered
      // is idle.
      tracker.Enter(first ? Phase::kHead : Phase::kIdle);
      ExpireAfter(stream, kIdleTimeout);
      auto [ec, n] = co_await stream.async_read_some(buffer.prepare(kIdleBuffer), kNoThrow);
      if (ec) co_return in;
      buffer.commit(n);
    }
    tracker.Enter(Phase::kHead);
    RequestParser parser(config.body_limit);
    parser.header_limit(kHeaderLimit);
    parser.body_limit(boost::none);  // the parser applies the route's own
    const auto head_deadline = Clock::now() + kHeadTimeout;
    auto ec = co_await Parse(
        stream, buffer, parser, [&] { return parser.is_header_done(); },
        [&] { return head_deadline; });
    tracker.Enter(Phase::kBusy);
    in.body_limit = parser.applied_body_limit();
    if (ec) {
      in.refusal = RefusalFor(ec, parser, true);
      co_return in;
    }
    if (!parser.is_done()) {
      std::string_view expect = parser.request().headers.Get("Expect");
      if (parser.request().version == 11 && EqualFoldASCII(expect, "100-continue") &&
          !co_await Send(stream, "HTTP/1.1 100 Continue\r\n\r\n")) {
        co_return in;
      }
      const auto body_deadline = Clock::now() + kBodyTimeout;
      ec = co_await Parse(
          stream, buffer, parser, [&] { return parser.is_done(); },
          [&] { return std::min(Clock::now() + kBodyGapTimeout, body_deadline); });
      if (ec) {
        in.refusal = RefusalFor(ec, parser, false);
        co_return in;
      }
    }
    in.keep_alive = parser.keep_alive();
    in.request = std::move(parser.request());
    in.ok = true;
  } catch (...) {
    // Out of memory and the like: this connection ends, the others go on.
    in = Incoming{};
  }
  co_return in;
}

// Answers a request that is not served, then closes.
template <class Stream>
asio::awaitable<void> Refuse(Stream& stream, int status, uint64_t body_limit) {
  std::string body = RefusalBody(status, body_limit);
  std::string out =
      "HTTP/1.1 " + std::to_string(status) + " " + std::string(StatusText(status)) +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  if (!co_await Send(stream, out)) co_return;
  if constexpr (requires { stream.socket(); }) {
    boost::system::error_code ignored;
    stream.socket().shutdown(asio::socket_base::shutdown_send, ignored);
    ExpireAfter(stream, kLingerTimeout);
    char drain[4096];
    while (true) {
      auto [ec, n] = co_await stream.async_read_some(asio::buffer(drain), kNoThrow);
      if (ec) break;
    }
  }
}

// Runs the handler; false when it threw, which ends only its connection.
inline bool Handle(const HandlerFunc& handler, Request& req, ResponseWriter& w) noexcept {
  try {
    handler(req, w);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace detail

// Serves requests from `stream` until the peer closes, takes too long, sends a request
// that cannot be served (refused with 400, 413, 431 or 501, then closed) or either side
// asks to close. Never throws.
template <class Stream>
boost::asio::awaitable<void> ServeConnection(Stream& stream, const ConnectionConfig& config,
                                             ConnectionTracker& tracker) {
  try {
    boost::beast::flat_buffer buffer(kHeaderLimit + detail::kIdleBuffer);
    for (bool first = true;; first = false) {
      detail::Incoming in = co_await detail::ReadRequest(stream, buffer, config, tracker, first);
      if (!in.ok) {
        if (in.refusal != 0) co_await detail::Refuse(stream, in.refusal, in.body_limit);
        co_return;
      }
      ResponseWriter w;
      if (!detail::Handle(config.handler, in.request, w)) co_return;
      const bool close = !in.keep_alive || tracker.Draining();
      if (!co_await detail::SendResponse(stream, in.request, w, close) || close) co_return;
    }
  } catch (...) {
    // Out of memory between the steps: only this connection ends.
  }
}

}  // namespace ferlavo::http

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
