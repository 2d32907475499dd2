// The checks on a request head that decide whether it can be served at all.

#include "platform/http/request_parser.h"

namespace ferlavo::http {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view TrimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool ValidPort(std::string_view port) {
  if (port.size() > 5) return false;
  for (char c : port) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// reg-name or IPv4address: unreserved, percent escapes and sub-delims.
bool ValidRegName(std::string_view host) {
  if (host.empty()) return false;
  for (size_t i = 0; i < host.size(); ++i) {
    char c = host[i];
    if (IsAlnum(c)) continue;
    if (c == '%') {
      if (i + 2 >= host.size() || !IsHex(host[i + 1]) || !IsHex(host[i + 2])) return false;
      i += 2;
      continue;
    }
    if (std::string_view("-._~!$&'()*+,;=").find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

bool ParseTarget(std::string_view target, Request& r) {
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

bool ValidHostField(std::string_view value) {
  if (value.empty()) return true;
  if (value.front() == '[') {
    size_t close = value.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view address = value.substr(1, close - 1);
    std::string_view rest = value.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !ValidPort(rest.substr(1)))) return false;
    if (address.find(':') == std::string_view::npos) return false;
    for (char c : address) {
      if (!IsHex(c) && c != ':' && c != '.') return false;
    }
    return true;
  }
  size_t colon = value.rfind(':');
  if (colon != std::string_view::npos && !ValidPort(value.substr(colon + 1))) return false;
  return ValidRegName(value.substr(0, colon));
}

int TransferEncodingRefusal(std::string_view codings) {
  size_t items = 0, chunked = 0;
  bool last_chunked = false;
  while (true) {
    size_t comma = codings.find(',');
    std::string_view item = TrimOWS(codings.substr(0, comma));
    if (!item.empty()) {
      ++items;
      last_chunked = EqualFoldASCII(item, "chunked");
      chunked += last_chunked;
    }
    if (comma == std::string_view::npos) break;
    codings.remove_prefix(comma + 1);
  }
  // Only "chunked", once and last, tells where the body ends; a body of unknown length
  // could otherwise be read as the next request.
  if (!last_chunked || chunked > 1) return 400;
  // Any coding before it is one the server cannot undo.
  if (items > 1) return 501;
  return 0;
}

}  // namespace ferlavo::http
