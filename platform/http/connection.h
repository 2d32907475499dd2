#pragma once

// The per-connection request loop over any synchronous Beast stream. Kept in a header
// of its own so that only the server and its tests pay for Beast.

#include <algorithm>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <ctime>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/http/http.h"

namespace ferlavo::http {

namespace detail {

// A request body kept in a std::string that grows with the bytes received. Beast's own
// string body reserves the announced Content-Length before any byte arrives, so a header
// announcing gigabytes would claim them at once; here at most 1 MiB is reserved up front.
struct GrowingStringBody {
  using value_type = std::string;

  static std::uint64_t size(const value_type& body) { return body.size(); }

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, boost::system::error_code& ec) {
      if (length) body_.reserve(static_cast<size_t>(std::min<std::uint64_t>(*length, 1u << 20)));
      ec = {};
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::system::error_code& ec) {
      const std::size_t extra = boost::asio::buffer_size(buffers);
      if (extra > body_.max_size() - body_.size()) {
        ec = boost::beast::http::error::buffer_overflow;
        return 0;
      }
      for (auto it = boost::asio::buffer_sequence_begin(buffers);
           it != boost::asio::buffer_sequence_end(buffers); ++it) {
        boost::asio::const_buffer b(*it);
        body_.append(static_cast<const char*>(b.data()), b.size());
      }
      ec = {};
      return extra;
    }

    void finish(boost::system::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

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

// Serialises the whole answer into one buffer, so it goes out in one write.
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
    out += std::to_string(w.body().size());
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

template <class Stream>
void WriteRaw(Stream& stream, const std::string& data) {
  boost::system::error_code ec;
  boost::asio::write(stream, boost::asio::buffer(data), ec);
}

template <class Stream>
void WriteError(Stream& stream, int status) {
  std::string body = std::to_string(status) + " " + std::string(StatusText(status));
  WriteRaw(stream, "HTTP/1.1 " + body +
                       "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" +
                       body);
}

// Splits the request-target into path and query; false when it is malformed.
inline bool ParseTarget(std::string_view target, Request& r) {
  if (target == "*") {
    r.raw_path = "*";
    r.path = "*";
    return true;
  }
  if (!target.starts_with("/")) {
    // Absolute form: "http://host/path?query".
    size_t scheme = target.find("://");
    if (scheme == std::string_view::npos) return false;
    size_t slash = target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  size_t q = target.find('?');
  r.raw_path = std::string(target.substr(0, q));
  r.raw_query = q == std::string_view::npos ? "" : std::string(target.substr(q + 1));
  // Drop a fragment, should a client send one.
  if (size_t hash = r.raw_query.find('#'); hash != std::string::npos) r.raw_query.resize(hash);
  return PercentDecode(r.raw_path, r.path);
}

}  // namespace detail

// Serves requests from `stream` until the peer closes, a request is malformed, or either
// side asks to close. Never throws.
template <class Stream>
void ServeConnection(Stream& stream, const HandlerFunc& handler) noexcept {
  namespace beast = boost::beast;
  namespace bhttp = boost::beast::http;
  try {
    beast::flat_buffer buffer;
    while (true) {
      bhttp::request_parser<detail::GrowingStringBody> parser;
      parser.header_limit(1u << 20);
      parser.body_limit(boost::none);
      boost::system::error_code ec;
      try {
        bhttp::read_header(stream, buffer, parser, ec);
      } catch (const std::length_error&) {
        // Beast throws for a single field over 64 KiB instead of reporting it.
        detail::WriteError(stream, 431);
        return;
      }
      if (ec == bhttp::error::end_of_stream || ec == boost::asio::error::eof ||
          ec == boost::asio::error::connection_reset || ec == boost::asio::error::broken_pipe) {
        return;
      }
      if (ec == bhttp::error::header_limit) {
        detail::WriteError(stream, 431);
        return;
      }
      if (ec) {
        detail::WriteError(stream, 400);
        return;
      }
      {
        auto& h = parser.get();
        auto expect = h[bhttp::field::expect];
        if (!expect.empty() && h.version() == 11 &&
            EqualFoldASCII(std::string_view(expect.data(), expect.size()), "100-continue")) {
          detail::WriteRaw(stream, std::string("HTTP/1.1 100 Continue\r\n\r\n"));
        }
      }
      try {
        bhttp::read(stream, buffer, parser, ec);
      } catch (const std::bad_alloc&) {
        detail::WriteError(stream, 413);
        return;
      } catch (const std::length_error&) {
        detail::WriteError(stream, 413);
        return;
      }
      if (ec) {
        if (ec != bhttp::error::end_of_stream && ec != boost::asio::error::eof) {
          detail::WriteError(stream, 400);
        }
        return;
      }
      auto msg = parser.release();
      Request req;
      req.method = std::string(msg.method_string());
      req.target = std::string(msg.target());
      req.version = msg.version() == 10 ? 10 : 11;
      if (!detail::ParseTarget(req.target, req)) {
        detail::WriteError(stream, 400);
        return;
      }
      for (const auto& f : msg) {
        req.headers.Add(std::string_view(f.name_string().data(), f.name_string().size()),
                        std::string_view(f.value().data(), f.value().size()));
      }
      if (msg.version() == 11 && !msg.count(bhttp::field::host)) {
        detail::WriteError(stream, 400);
        return;
      }
      const bool keep_alive = msg.keep_alive();
      req.body = std::move(msg.body());
      ResponseWriter w;
      handler(req, w);
      const bool close = !keep_alive;
      detail::WriteRaw(stream, detail::SerializeResponse(req, w, close));
      if (close) return;
    }
  } catch (...) {
    // A vanished client or an unexpected failure ends only this connection.
  }
}

}  // namespace ferlavo::http
