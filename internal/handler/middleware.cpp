/*
 * Wraps the application's handler in checks and services that run around each request: host check,
 * CORS with the cross-site check, logging and recovery from exceptions. Chain nests them, and each
 * either answers the request itself or passes it on to the next. HeadCheck applies the same two
 * refusals to a request's head through the shared helpers RefuseHost and RefuseCrossSite, so both
 * ways give the same answer. The helpers return true once they have written a response, and the
 * caller must then stop. The host list is the only state kept between requests and is constant.
 */
#include "internal/handler/middleware.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "internal/handler/handler.h"
#include "platform/log/log.h"

namespace ferlavo::handler {

// Wraps from the last entry to the first, so the first entry ends up outermost and sees the
// request first: {A, B} gives A(B(h)). An empty list returns h as it is.
http::HandlerFunc Chain(http::HandlerFunc h, const std::vector<Middleware>& middlewares) {
  for (auto it = middlewares.rbegin(); it != middlewares.rend(); ++it) h = (*it)(std::move(h));
  return h;
}

namespace {

// Compared exactly, so any other method, even an unknown one, is treated as a write.
bool IsSafeMethod(std::string_view m) { return m == "GET" || m == "HEAD" || m == "OPTIONS"; }

// "http://host:port" -> "host:port" ("" when it is no such origin).
std::string_view OriginHostPort(std::string_view origin) {
  size_t scheme = origin.find("://");
  if (scheme == std::string_view::npos) return {};
  return origin.substr(scheme + 3);
}

// A browser names where a request comes from; a write from another site is refused, so
// a page the user visits cannot change the training data behind their back. Clients that
// send neither header (scripts, curl) are not browsers acting for another site.
bool CrossSiteWrite(const http::Request& r) {
  // The order of the tests matters. Reads pass first, then the allowed origin, which a browser may
  // well report as cross-site in Sec-Fetch-Site. Only then does that header decide, and Origin
  // against Host is the fallback for clients that do not send it.
  if (IsSafeMethod(r.method)) return false;
  std::string_view origin = r.headers.Get("Origin");
  if (origin == kAllowedOrigin) return false;
  if (r.headers.Has("Sec-Fetch-Site")) {
    std::string_view site = r.headers.Get("Sec-Fetch-Site");
    // "none" is what a browser sends for an action of the user, such as typing the address.
    // "same-site" is refused: another host under the same domain is still another origin.
    return site != "same-origin" && site != "none";
  }
  if (origin.empty()) return false;
  // The port is part of the comparison, the scheme is not. An Origin of "null" has no "://",
  // becomes "" here and matches no real Host, so it is refused.
  return !http::EqualFoldASCII(OriginHostPort(origin), r.headers.Get("Host"));
}

void SetCORSHeaders(http::ResponseWriter& w) {
  w.Header().Set("Access-Control-Allow-Origin", kAllowedOrigin);
  w.Header().Set("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
  w.Header().Set("Access-Control-Allow-Headers", "Content-Type");
}

// The 403 of CORS for a write from another site, its headers set already.
bool RefuseCrossSite(const http::Request& r, http::ResponseWriter& w) {
  if (!CrossSiteWrite(r)) return false;
  writeError(w, 403, "Anfrage von fremder Herkunft abgelehnt");
  return true;
}

}  // namespace

http::HandlerFunc CORS(http::HandlerFunc next) {
  return [next = std::move(next)](http::Request& r, http::ResponseWriter& w) {
    // Set before anything is decided, so the 204, the 403 and the handler's own answer all carry
    // them.
    SetCORSHeaders(w);
    if (r.method == "OPTIONS") {
      w.WriteHeader(204);
      return;
    }
    if (RefuseCrossSite(r, w)) return;
    next(r, w);
  };
}

namespace {

// Changes ASCII letters only and ignores the locale; the bytes of UTF-8 characters stay as they
// are.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The host of a Host field, without port and brackets.
std::string_view HostName(std::string_view host) {
  // Brackets come first because an IPv6 address contains colons itself: cutting "[::1]" at its
  // last colon would leave "[:". Without a closing bracket the text is returned whole and then
  // fails the address check.
  if (host.starts_with('[')) {
    size_t close = host.find(']');
    return close == std::string_view::npos ? host : host.substr(0, close + 1);
  }
  // Without a colon rfind gives npos, and substr then keeps the whole name.
  return host.substr(0, host.rfind(':'));
}

bool IsIPv4(std::string_view s) {
  int parts = 0;
  while (true) {
    size_t dot = s.find('.');
    std::string_view part = s.substr(0, dot);
    // At most three digits keep value below 1000, so it cannot overflow. An empty part, as in
    // "1..2.3" or after a final dot, is no address.
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return parts == 4;
}

// Brackets around colons and hex digits (an IPv4 tail allowed).
bool IsIPv6Literal(std::string_view s) {
  // The shortest literal is "[::]", four characters. Letters are expected in lower case, which
  // HostAllowed provides.
  if (s.size() < 4 || s.front() != '[' || s.back() != ']') return false;
  s = s.substr(1, s.size() - 2);
  if (s.find(':') == std::string_view::npos) return false;
  for (char c : s) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (!hex && c != ':' && c != '.') return false;
  }
  return true;
}

}  // namespace

// Returns names in the form HostAllowed compares with: lower case, without blanks around them and
// without a final dot. Empty pieces are dropped, so a text of commas and blanks gives an empty
// list.
std::vector<std::string> ParseHostList(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view name = TrimBlanks(text.substr(0, comma));
    if (name.ends_with('.')) name.remove_suffix(1);
    if (!name.empty()) out.push_back(Lower(name));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

// Accepts what a foreign page cannot have as its public name: addresses, single labels and the
// suffixes of local networks. Any other name must be in extra, which has to be in the form
// ParseHostList produces.
bool HostAllowed(std::string_view host, const std::vector<std::string>& extra) {
  std::string name = Lower(HostName(host));
  if (name.ends_with('.')) name.pop_back();  // the absolute form of the same name
  if (name.empty()) return false;
  if (IsIPv4(name) || IsIPv6Literal(name)) return true;
  if (name.find('.') == std::string::npos) return true;  // nas, raspberrypi, localhost
  for (std::string_view suffix : {".localhost", ".local", ".home.arpa", ".internal", ".lan"}) {
    // The leading dot makes the suffix match whole labels only, and the size test demands
    // something in front of it.
    if (name.size() > suffix.size() && name.ends_with(suffix)) return true;
  }
  return std::find(extra.begin(), extra.end(), name) != extra.end();
}

namespace {

// Whether the client takes a web page: a browser's navigation names text/html in Accept,
// fetch() and API clients do not.
bool AcceptsHTML(const http::Request& r) {
  return Lower(r.headers.Get("Accept")).find("text/html") != std::string::npos;
}

// The refusal as a small page a lifter can act on, the host named (escaped: it is whatever
// the client sent).
void writeRefusedHostPage(http::ResponseWriter& w, std::string_view name) {
  // Escaped once and used in both places below; the raw name must not go into the page.
  const std::string host = http::EscapeHTML(name);
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  w.WriteHeader(421);
  w.Write(
      "<!doctype html>\n<html lang=\"de\">\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width\">\n"
      "<title>Unbekannter Host – Ferlavo</title>\n"
      "<h1>Unbekannter Host</h1>\n<p>Ferlavo antwortet nicht unter dem Namen „" +
      host +
      "“, sondern nur unter seiner IP-Adresse, localhost und Namen im Heimnetz (etwa nas, "
      "nas.local oder ferlavo.home.arpa).</p>\n"
      "<p>Soll Ferlavo auch unter diesem Namen erreichbar sein (etwa hinter einem "
      "Reverse-Proxy), den Namen auf dem Server in der Umgebungsvariablen "
      "<code>FERLAVO_HOSTS</code> eintragen und den Server neu starten:</p>\n"
      "<pre>FERLAVO_HOSTS=" +
      host + "</pre>\n</html>\n");
}

// The 421 of HostCheck.
bool RefuseHost(const http::Request& r, http::ResponseWriter& w,
                const std::vector<std::string>& extra) {
  // A request without Host, or with an empty one, is let through.
  if (!r.headers.Has("Host")) return false;
  std::string_view host = r.headers.Get("Host");
  if (host.empty() || HostAllowed(host, extra)) return false;
  if (AcceptsHTML(r)) {
    writeRefusedHostPage(w, HostName(host));
    return true;
  }
  // The name goes in unescaped because this text becomes a JSON string, and writing it as JSON
  // does the escaping.
  writeError(w, 421,
             "Unbekannter Host „" + std::string(HostName(host)) +
                 "“: Ferlavo antwortet nur unter seiner IP-Adresse, localhost "
                 "und Namen im Heimnetz. Einen weiteren Namen (etwa hinter einem "
                 "Reverse-Proxy) in der Umgebungsvariablen FERLAVO_HOSTS angeben "
                 "und den Server neu starten.");
  return true;
}

void LogRequest(const http::Request& r, std::chrono::steady_clock::time_point start) {
  auto took = std::chrono::steady_clock::now() - start;
  log::Print(r.method + " " + r.path + " " +
             FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(took)));
}

}  // namespace

Middleware HostCheck(std::vector<std::string> extra) {
  // The list is shared and constant: each handler made by this middleware holds the same copy and
  // keeps it alive as long as it needs it.
  auto names = std::make_shared<const std::vector<std::string>>(std::move(extra));
  return [names](http::HandlerFunc next) -> http::HandlerFunc {
    return [names, next = std::move(next)](http::Request& r, http::ResponseWriter& w) {
      if (RefuseHost(r, w, *names)) return;
      next(r, w);
    };
  };
}

// Returns true when the request was refused and w holds the answer. It looks at method and headers
// only, so it can decide before a body has been read.
http::HeadCheckFunc HeadCheck(std::vector<std::string> extra) {
  auto names = std::make_shared<const std::vector<std::string>>(std::move(extra));
  return [names](http::Request& r, http::ResponseWriter& w) {
    // In the chain's order: HostCheck, then CORS (whose OPTIONS answer needs no body
    // read, but keeps the connection, so it is left to the chain).
    const auto start = std::chrono::steady_clock::now();
    bool refused = RefuseHost(r, w, *names);
    // CrossSiteWrite is asked before the headers are set, so that a request that passes leaves w
    // untouched. RefuseCrossSite asks again and then writes the 403.
    if (!refused && r.method != "OPTIONS" && CrossSiteWrite(r)) {
      SetCORSHeaders(w);
      refused = RefuseCrossSite(r, w);
    }
    // Only refusals are logged here. RequestLogger logs the requests it wraps, and a line here as
    // well would count them twice.
    if (refused) LogRequest(r, start);
    return refused;
  };
}

// The limit is used for 413 and 431 only. A status without a case of its own keeps its number and
// gets the general message.
void WriteRefusal(int status, uint64_t limit, http::ResponseWriter& w) {
  // "1 MiB", "64 MiB", or bytes when the limit is no whole number of MiB.
  auto size = [](uint64_t bytes) {
    // 1048576 gives "1 MiB", 1500000 gives "1500000 Bytes". The lower bound keeps 0, which also
    // divides evenly, from becoming "0 MiB".
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " Bytes";
  };
  switch (status) {
    case 413:
      return writeError(w, status, "Anfrage zu groß: höchstens " + size(limit) + " erlaubt");
    case 431:
      return writeError(w, status, "Kopfzeilen zu groß: höchstens " + size(limit) + " erlaubt");
    case 501:
      return writeError(w, status, "Transfer-Encoding nicht unterstützt: nur chunked");
    case 503:
      return writeError(w, status,
                        "Server ausgelastet: zu viele Anfragen gleichzeitig, bitte gleich "
                        "noch einmal versuchen");
    default:
      return writeError(w, status, "Ungültige Anfrage");
  }
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  int64_t n = d.count();
  if (n == 0) return "0s";
  bool neg = n < 0;
  // The smallest int64_t has no positive counterpart, so negating it directly would overflow.
  // Adding 1 first, negating, and adding the 1 back as unsigned gives the right amount for each
  // negative value.
  uint64_t u = neg ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
  std::string out;
  // Whole units followed by up to `digits` decimals with trailing zeros dropped.
  auto fraction = [](uint64_t value, uint64_t unit, int digits) {
    std::string s = std::to_string(value / unit);
    uint64_t rest = value % unit;
    if (rest != 0) {
      std::string f = std::to_string(rest);
      // Restores the zeros that to_string drops: 1050 ns has the rest 50, padded to "050" and
      // trimmed to "05", which gives "1.05µs". digits must be the number of zeros in unit, or the
      // padding is wrong.
      f.insert(0, digits - f.size(), '0');
      while (!f.empty() && f.back() == '0') f.pop_back();
      s += "." + f;
    }
    return s;
  };
  if (u < 1000) {
    out = std::to_string(u) + "ns";
  } else if (u < 1000000) {
    out = fraction(u, 1000, 3) + "\u00b5s";
  } else if (u < 1000000000) {
    out = fraction(u, 1000000, 6) + "ms";
  } else {
    uint64_t secs = u / 1000000000;
    uint64_t nanos = u % 1000000000;
    uint64_t h = secs / 3600, m = secs / 60 % 60, s = secs % 60;
    if (h > 0) out += std::to_string(h) + "h";
    // Minutes appear after hours even when they are zero, so one hour reads "1h0m0s".
    if (h > 0 || m > 0) out += std::to_string(m) + "m";
    // Seconds and nanoseconds are joined again so that one call prints both: 3661.5 seconds come
    // out as "1h1m1.5s".
    out += fraction(s * 1000000000 + nanos, 1000000000, 9) + "s";
  }
  return neg ? "-" + out : out;
}

// Logs after next has returned, so an exception passing through leaves no line. Listed before
// Recoverer in the chain, it also logs the requests that ended in a 500.
http::HandlerFunc RequestLogger(http::HandlerFunc next) {
  return [next = std::move(next)](http::Request& r, http::ResponseWriter& w) {
    auto start = std::chrono::steady_clock::now();
    next(r, w);
    LogRequest(r, start);
  };
}

// Turns an exception from next into a 500. Its text goes to the log only; the client gets a fixed
// message.
http::HandlerFunc Recoverer(http::HandlerFunc next) {
  return [next = std::move(next)](http::Request& r, http::ResponseWriter& w) {
    std::string what;
    try {
      next(r, w);
      return;
    } catch (const std::exception& e) {
      // Copied into a string, because the text belongs to the exception and is gone once the catch
      // block ends.
      what = e.what();
    } catch (const char* s) {
      what = s;
    } catch (const std::string& s) {
      what = s;
    } catch (...) {
      what = "unbekannter Fehler";
    }
    log::Print("PANIC: " + what);
    writeError(w, 500, "Interner Serverfehler");
  };
}

}  // namespace ferlavo::handler
