#pragma once

// Reads a request head straight into the server's own Request. Beast's own field storage
// refuses any single field over 64 KiB; here only the head's total counts. Once the head is
// whole the framing is checked and the body limit of the route is applied, so that a
// refused request has read no byte of its body.

#include <algorithm>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/http.h"

namespace ferlavo::http {

// The request-target split into path and query; false when it is malformed.
bool ParseTarget(std::string_view target, Request& r);

// Whether `value` is a well-formed Host field: a host name, an IPv4 address or an IPv6
// address in brackets, each with an optional port. The empty value (no authority) passes.
bool ValidHostField(std::string_view value);

// What a Transfer-Encoding field list asks for: 0 when it is fine ("chunked" alone), else
// the status to refuse it with: 400 unless "chunked" is last and only once (the length
// would be unknown), else 501 for the other codings before it.
int TransferEncodingRefusal(std::string_view codings);

class RequestParser : public boost::beast::http::basic_parser<true> {
 public:
  // `body_limit` may be empty: kDefaultBodyLimit then holds for every request. It must
  // outlive the parser.
  explicit RequestParser(const BodyLimitFunc& body_limit) : body_limit_(body_limit) {}

  Request& request() { return request_; }

  // The status to refuse the request with when reading stopped on purpose; 0 otherwise.
  int refusal() const { return refusal_; }
  // The limit that refused a body, for the answer's text.
  uint64_t applied_body_limit() const { return limit_; }

 private:
  using error_code = boost::system::error_code;
  using string_view = boost::beast::string_view;

  void Refuse(int status, error_code& ec) {
    refusal_ = status;
    ec = boost::beast::http::error::bad_value;
  }

  void on_request_impl(boost::beast::http::verb, string_view method, string_view target,
                       int version, error_code& ec) override {
    request_.method.assign(method.data(), method.size());
    request_.target.assign(target.data(), target.size());
    request_.version = version == 10 ? 10 : 11;
    if (!ParseTarget(request_.target, request_)) Refuse(400, ec);
  }

  void on_response_impl(int, string_view, int, error_code& ec) override {
    ec = boost::beast::http::error::bad_method;  // never a response here
  }

  void on_field_impl(boost::beast::http::field f, string_view name, string_view value,
                     error_code&) override {
    if (f == boost::beast::http::field::host) {
      ++hosts_;
    } else if (f == boost::beast::http::field::transfer_encoding) {
      if (!codings_.empty()) codings_ += ',';
      codings_.append(value.data(), value.size());
    }
    request_.headers.Add(std::string_view(name.data(), name.size()),
                         std::string_view(value.data(), value.size()));
  }

  void on_header_impl(error_code& ec) override {
    if (!codings_.empty()) {
      if (int status = TransferEncodingRefusal(codings_); status != 0) return Refuse(status, ec);
      // Beast must read the body the same way, or it would run on as the next request.
      if (!chunked()) return Refuse(400, ec);
    }
    if (hosts_ > 1 || (hosts_ == 0 && request_.version == 11) ||
        (hosts_ == 1 && !ValidHostField(request_.headers.Get("Host")))) {
      return Refuse(400, ec);
    }
    // "*" names the server itself, which only OPTIONS can ask about.
    if (request_.path == "*" && request_.method != "OPTIONS") return Refuse(400, ec);
    auto length = content_length();
    if ((length && *length > 0) || chunked()) {
      limit_ = body_limit_ ? body_limit_(request_) : kDefaultBodyLimit;
      if (length && *length > limit_) return Refuse(413, ec);
    }
  }

  // The connection loop reserves the body's memory ahead of the bytes (connection.h).
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}

  std::size_t on_body_impl(string_view s, error_code&) override {
    request_.body.append(s.data(), s.size());
    return s.size();
  }

  void on_chunk_header_impl(std::uint64_t size, string_view, error_code& ec) override {
    if (size > limit_ - request_.body.size()) Refuse(413, ec);
  }

  std::size_t on_chunk_body_impl(std::uint64_t, string_view s, error_code&) override {
    request_.body.append(s.data(), s.size());
    return s.size();
  }

  void on_finish_impl(error_code&) override {}

  const BodyLimitFunc& body_limit_;
  Request request_;
  std::string codings_;  // every Transfer-Encoding value, joined by commas
  int hosts_ = 0;
  int refusal_ = 0;
  uint64_t limit_ = kDefaultBodyLimit;
};

}  // namespace ferlavo::http
