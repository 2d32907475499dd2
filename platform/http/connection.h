#pragma once

// The request loop of one connection over any asynchronous Beast stream: the server runs it
// over TCP, the tests and the fuzzer over an in-memory stream. Kept in a header of its own
// so that only the server and its tests pay for Beast.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <new>
#include <optional>
#include <string>

#include "platform/http/connection_registry.h"
#include "platform/http/http.h"
#include "platform/http/memory_budget.h"
#include "platform/http/min_rate.h"
#include "platform/http/request_parser.h"
#include "platform/http/worker_pool.h"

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
// After an answer that closes, the rest of the request is read and dropped this long.
inline constexpr std::chrono::seconds kLingerTimeout{2};

// The request head, start line and every field together; a single field may use all of it.
inline constexpr uint32_t kHeaderLimit = 1u << 20;

// The least rate of a body once it has begun, averaged over kBodyRateWindow (min_rate.h).
inline constexpr uint64_t kBodyMinRate = 1024;
inline constexpr std::chrono::seconds kBodyRateWindow{10};
// How long a request waits for memory that an eviction frees before it is refused with 503.
inline constexpr std::chrono::milliseconds kMemoryWait{250};
// What a 503 for want of memory asks the client to wait, in seconds.
inline constexpr const char* kRetryAfter = "2";

// What the loop tells its server about the connection, and what it asks.
class ConnectionTracker {
 public:
  using Phase = ConnectionPhase;
  virtual ~ConnectionTracker() = default;
  virtual void Enter(Phase) {}
  // The body bytes received so far, now and then while in kBody.
  virtual void Progress(uint64_t) {}
  // Memory ran short: has another connection given up (true) or is there none to choose.
  virtual bool MakeRoom() { return false; }
  // The server stops: answer the request under way, then close.
  virtual bool Draining() const { return false; }
};

// What the loop serves with. Shared by every connection and only read.
struct ConnectionConfig {
  HandlerFunc handler;
  BodyLimitFunc body_limit;        // empty: kDefaultBodyLimit everywhere
  HeadCheckFunc head_check;        // empty: every head passes
  RefusalFunc refusal;             // empty: the standard reason phrase as plain text
  MemoryBudget* budget = nullptr;  // none: memory is not counted
  // Where handlers run: pools that may wait for the database, so the loop goes on with its
  // other connections meanwhile; reads (GET, HEAD, OPTIONS) on one, every other method on
  // the other, so that writers waiting for the write lock never leave a read without a
  // thread. None: on the loop itself.
  WorkerPool* readers = nullptr;
  WorkerPool* writers = nullptr;
  // The requests whose handlers run on the loop all the same (empty: none).
  OnLoopFunc on_loop{};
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

// A request read whole, or why there is none.
struct Incoming {
  bool ok = false;
  Request request;
  bool keep_alive = false;
  int refusal = 0;  // without a request: the status to refuse with, 0 to close quietly
  uint64_t limit = kDefaultBodyLimit;   // for 413 the body's limit, for 431 the head's
  std::optional<ResponseWriter> early;  // the head check's answer: sent, then closed
};

// A peer that went away or took too long is closed quietly; anything else malformed is
// refused.
inline bool Quiet(const boost::system::error_code& ec) {
  return ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
         ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
         ec == asio::error::operation_aborted || ec == beast::error::timeout ||
         ec == bhttp::error::partial_message;
}

// The capacity `b` has after prepare(n), as Beast grows it.
inline size_t CapacityAfterPrepare(const beast::flat_buffer& b, size_t n) {
  if (n <= b.capacity() - b.size()) return b.capacity();
  return std::min(b.max_size(), std::max(2 * b.size(), b.size() + n));
}

// What a parsed head takes in the Request, once copied out of the read buffer.
inline uint64_t HeadBytes(const Request& r) {
  uint64_t n = sizeof(Request) + r.method.size() + r.target.size() + r.path.size() +
               r.raw_path.size() + r.raw_query.size();
  for (const auto& f : r.headers.All()) n += sizeof f + f.name.size() + f.value.size();
  return n;
}

// Makes `hold` `bytes` in all. When the budget is full, other connections are asked to
// give up one at a time until it fits; false when it still does not after kMemoryWait.
inline asio::awaitable<bool> Hold(MemoryHold& hold, uint64_t bytes, ConnectionTracker& tracker) {
  if (hold.TrySet(bytes)) co_return true;
  asio::steady_timer pause(co_await asio::this_coro::executor);
  const auto give_up = std::chrono::steady_clock::now() + kMemoryWait;
  while (std::chrono::steady_clock::now() < give_up) {
    // An evicted connection frees its memory on its own loop, a moment later.
    tracker.MakeRoom();
    pause.expires_after(std::chrono::milliseconds(2));
    co_await pause.async_wait(kNoThrow);
    if (hold.TrySet(bytes)) co_return true;
  }
  co_return false;
}

// Feeds the parser from `buffer`, reading more from `stream` until `ready()` holds; each
// read must end by `deadline()`. Bytes already buffered are parsed at once, without a
// round through the event loop. `room(n)` is awaited before `n` more bytes are read (0:
// before the buffered ones are parsed) and makes room for them, false when there is none;
// `got(n)` is told of every read.
template <class Stream, class Ready, class Deadline, class Room, class Got>
asio::awaitable<boost::system::error_code> Parse(Stream& stream, beast::flat_buffer& buffer,
                                                 RequestParser& parser, Ready ready,
                                                 Deadline deadline, Room& room, Got got) {
  boost::system::error_code ec;
  while (!ready()) {
    if (buffer.size() > 0) {
      if (!co_await room(0)) co_return asio::error::no_memory;
      size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      if (ec && ec != bhttp::error::need_more) co_return ec;
      ec = {};
      if (used > 0 && buffer.size() > 0) continue;
    }
    if (ready()) break;
    if (buffer.size() >= buffer.max_size()) co_return bhttp::error::buffer_overflow;
    size_t want = std::max<size_t>(512, buffer.capacity() - buffer.size());
    want = std::min({want, size_t{65536}, buffer.max_size() - buffer.size()});
    if (!co_await room(want)) co_return asio::error::no_memory;
    ExpireAt(stream, deadline());
    auto [rec, n] = co_await stream.async_read_some(buffer.prepare(want), kNoThrow);
    if (rec == asio::error::eof) {
      if (!parser.got_some()) co_return bhttp::error::end_of_stream;
      parser.put_eof(ec);
      co_return ec ? ec : bhttp::error::partial_message;
    }
    if (rec) co_return rec;
    buffer.commit(n);
    got(n);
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

// Sends a file body piece by piece after its head, so that only one piece of it is held at a
// time; nothing for an answer without one. False when the peer is gone, too slow, or the
// file cannot be read (the connection must close: its length was promised).
template <class Stream>
asio::awaitable<bool> SendFileBody(Stream& stream, const Request& req, const ResponseWriter& w) {
  const FileBody* file = w.file();
  if (file == nullptr || req.method == "HEAD" || !BodyAllowed(w.status())) co_return true;
  std::string piece;
  for (uint64_t sent = 0; sent < file->size(); sent += piece.size()) {
    if (!file->ReadPiece(sent, piece) || !co_await Send(stream, piece)) co_return false;
  }
  co_return true;
}

// Writes what the socket takes of `data` without waiting; the bytes written. The socket
// is non-blocking, and while a handler runs nothing else uses it, so a worker may call
// this for the connection. Only real sockets; the in-memory test stream takes nothing.
template <class Stream>
size_t WriteNow(Stream& stream, std::string_view data) {
  size_t n = 0;
  if constexpr (requires { stream.socket(); }) {
    boost::system::error_code ec;
    while (n < data.size()) {
      n += stream.socket().write_some(asio::buffer(data.data() + n, data.size() - n), ec);
      if (ec) break;
    }
  }
  return n;
}

// The status for a read that stopped with `ec`: the parser's own refusal, 431 for a head
// too large, 503 for want of memory, 0 (close quietly) for a peer that went away or took
// too long, else 400.
inline int RefusalFor(const boost::system::error_code& ec, const RequestParser& parser, bool head) {
  if (parser.refusal() != 0) return parser.refusal();
  if (ec == asio::error::no_memory) return 503;
  if (head && (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow)) {
    return 431;
  }
  return Quiet(ec) ? 0 : 400;
}

// Reads a request body into the parser's request, keeping the minimum rate and the
// memory budget: the body's string grows ahead of the bytes, by what is held.
template <class Stream>
asio::awaitable<boost::system::error_code> ReadBody(Stream& stream, beast::flat_buffer& buffer,
                                                    RequestParser& parser,
                                                    ConnectionTracker& tracker, MemoryHold& hold,
                                                    uint64_t head_bytes) {
  using Clock = std::chrono::steady_clock;
  tracker.Enter(ConnectionTracker::Phase::kBody);
  const auto start = Clock::now();
  const auto whole_deadline = start + kBodyTimeout;
  MinRate rate(start, kBodyMinRate, kBodyRateWindow);
  const uint64_t limit = parser.applied_body_limit();
  const uint64_t expected = std::min(parser.content_length().value_or(limit), limit);
  std::string& body = parser.request().body;
  uint64_t received = 0;
  auto room = [&](size_t read) -> asio::awaitable<bool> {
    const uint64_t want = std::min<uint64_t>(body.size() + buffer.size() + read, expected);
    uint64_t capacity = body.capacity();
    // Memory follows the bytes received: a client that announces a large body and sends
    // little of it holds little.
    if (want > capacity) {
      capacity = std::min(expected, std::max({want, 2 * capacity, uint64_t{64} << 10}));
    }
    if (!co_await Hold(hold, CapacityAfterPrepare(buffer, read) + head_bytes + capacity, tracker))
      co_return false;
    body.reserve(capacity);
    co_return true;
  };
  auto got = [&](size_t n) {
    received += n;
    rate.Add(Clock::now(), n);
    tracker.Progress(received);
  };
  co_return co_await Parse(
      stream, buffer, parser, [&] { return parser.is_done(); },
      [&] {
        return std::min({Clock::now() + kBodyGapTimeout, whole_deadline, rate.Deadline()});
      },
      room, got);
}

// Reads the next request from `buffer` and `stream` and maps every way of failing, an
// exception included, to its answer.
template <class Stream>
asio::awaitable<Incoming> ReadRequest(Stream& stream, beast::flat_buffer& buffer,
                                      const ConnectionConfig& config, ConnectionTracker& tracker,
                                      MemoryHold& hold, bool first) {
  using Phase = ConnectionTracker::Phase;
  using Clock = std::chrono::steady_clock;
  Incoming in;
  try {
    if (tracker.Draining()) co_return in;
    if (buffer.size() == 0) {
      // Between requests the buffer of a large head is given back.
      if (buffer.capacity() > kIdleBuffer) buffer.shrink_to_fit();
      hold.Set(buffer.capacity());
      // A new connection waits for its head from the start; only one that was answered
      // is idle.
      tracker.Enter(first ? Phase::kHead : Phase::kIdle);
      if (!co_await Hold(hold, CapacityAfterPrepare(buffer, kIdleBuffer), tracker)) {
        in.refusal = 503;
        co_return in;
      }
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
    // The head stays in the buffer until it is whole, then is copied into the Request.
    auto head_room = [&](size_t read) -> asio::awaitable<bool> {
      co_return co_await Hold(hold, CapacityAfterPrepare(buffer, read) + buffer.size() + read,
                              tracker);
    };
    auto ec = co_await Parse(
        stream, buffer, parser, [&] { return parser.is_header_done(); },
        [&] { return head_deadline; }, head_room, [](size_t) {});
    in.limit = parser.applied_body_limit();
    if (ec) {
      tracker.Enter(Phase::kBusy);
      in.refusal = RefusalFor(ec, parser, true);
      if (in.refusal == 431) in.limit = kHeaderLimit;
      co_return in;
    }
    const uint64_t head_bytes = HeadBytes(parser.request());
    hold.Set(buffer.capacity() + head_bytes);
    if (config.head_check) {
      ResponseWriter w;
      if (config.head_check(parser.request(), w)) {
        tracker.Enter(Phase::kBusy);
        in.request = std::move(parser.request());
        in.early = std::move(w);
        co_return in;
      }
    }
    if (!parser.is_done()) {
      std::string_view expect = parser.request().headers.Get("Expect");
      if (parser.request().version == 11 && EqualFoldASCII(expect, "100-continue") &&
          !co_await Send(stream, "HTTP/1.1 100 Continue\r\n\r\n")) {
        co_return in;
      }
      ec = co_await ReadBody(stream, buffer, parser, tracker, hold, head_bytes);
      if (ec) {
        tracker.Enter(Phase::kBusy);
        in.refusal = RefusalFor(ec, parser, false);
        co_return in;
      }
    }
    tracker.Enter(Phase::kBusy);
    in.keep_alive = parser.keep_alive();
    in.request = std::move(parser.request());
    in.ok = true;
  } catch (...) {
    // Out of memory and the like: this connection ends, the others go on.
    in = Incoming{};
  }
  co_return in;
}

// After an answer that closes: the rest of the request is read and dropped for a moment,
// so that the client reads the answer before unread bytes make the kernel reset the
// connection. Only real sockets linger.
template <class Stream>
asio::awaitable<void> Linger(Stream& stream) {
  boost::system::error_code ignored;
  stream.socket().shutdown(asio::socket_base::shutdown_send, ignored);
  ExpireAfter(stream, kLingerTimeout);
  char drain[4096];
  while (true) {
    auto [ec, n] = co_await stream.async_read_some(asio::buffer(drain), kNoThrow);
    if (ec) break;
  }
}

// Sends an answer after which the connection closes.
template <class Stream>
asio::awaitable<void> SendAndClose(Stream& stream, std::string_view answer) {
  const bool sent = co_await Send(stream, answer);
  if constexpr (requires { stream.socket(); }) {
    if (sent) co_await Linger(stream);
  }
}

// Answers a request that is not served, then closes.
template <class Stream>
asio::awaitable<void> Refuse(Stream& stream, const ConnectionConfig& config, int status,
                             uint64_t limit) {
  ResponseWriter w;
  w.WriteHeader(status);
  if (status == 503) w.Header().Set("Retry-After", kRetryAfter);
  if (config.refusal) {
    config.refusal(status, limit, w);
  } else {
    w.Header().Set("Content-Type", "text/plain; charset=utf-8");
    w.Write(std::string(StatusText(status)) + "\n");
  }
  // Named, not a temporary: GCC 12 mishandles temporaries in a co_await expression.
  const Request none;
  const std::string answer = SerializeResponse(none, w, true);
  co_await SendAndClose(stream, answer);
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

// Runs `fn` on `workers` (on the calling coroutine's own thread when there are none) and
// resumes the coroutine on its own executor once it is done. `fn` must not throw.
template <class Fn>
asio::awaitable<void> RunOn(WorkerPool* pool, Fn& fn) {
  if (!pool) {
    fn();
    co_return;
  }
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [&fn, pool](auto handler) {
        // The loop counts the call as its own work, so it does not run out meanwhile.
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        pool->Post([&fn, handler = std::move(handler), work = std::move(work)]() mutable {
          fn();
          auto back = work.get_executor();
          asio::post(back, std::move(handler));
          work.reset();
        });
      },
      asio::use_awaitable);
}

}  // namespace detail

// Serves requests from `stream` until the peer closes, takes too long, sends a request
// that cannot be served (refused with 400, 413, 431, 501 or 503, then closed) or either side
// asks to close. Never throws.
template <class Stream>
boost::asio::awaitable<void> ServeConnection(Stream& stream, const ConnectionConfig& config,
                                             ConnectionTracker& tracker) {
  try {
    MemoryHold hold(config.budget);
    boost::beast::flat_buffer buffer(kHeaderLimit + detail::kIdleBuffer);
    for (bool first = true;; first = false) {
      detail::Incoming in =
          co_await detail::ReadRequest(stream, buffer, config, tracker, hold, first);
      if (in.early) {
        const std::string answer = detail::SerializeResponse(in.request, *in.early, true);
        co_await detail::SendAndClose(stream, answer);
        co_return;
      }
      if (!in.ok) {
        if (in.refusal != 0) co_await detail::Refuse(stream, config, in.refusal, in.limit);
        co_return;
      }
      ResponseWriter w;
      bool handled = false;
      bool close = false;
      std::string answer;
      size_t sent = 0;
      // On a worker: the handler, then as much of the answer as the socket takes at once,
      // so that the client has it without waiting for the loop to wake.
      auto run = [&]() noexcept {
        handled = detail::Handle(config.handler, in.request, w);
        if (!handled) return;
        try {
          close = !in.keep_alive || tracker.Draining();
          answer = detail::SerializeResponse(in.request, w, close);
          sent = detail::WriteNow(stream, answer);
        } catch (...) {
          handled = false;  // out of memory: only this connection ends
        }
      };
      const std::string& m = in.request.method;
      const bool read = m == "GET" || m == "HEAD" || m == "OPTIONS";
      WorkerPool* pool = read ? config.readers : config.writers;
      if (pool && config.on_loop && config.on_loop(in.request)) pool = nullptr;
      co_await detail::RunOn(pool, run);
      if (!handled) co_return;
      // The answer exists already: counted, so that new requests make room for it.
      hold.Set(hold.held() + answer.size() + w.body().capacity());
      const std::string_view rest = std::string_view(answer).substr(sent);
      if (!rest.empty() && !co_await detail::Send(stream, rest)) co_return;
      if (!co_await detail::SendFileBody(stream, in.request, w) || close) co_return;
    }
  } catch (...) {
    // Out of memory between the steps: only this connection ends.
  }
}

}  // namespace ferlavo::http

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
