#include "internal/handler/middleware.h"

#include <exception>

#include "internal/handler/handler.h"
#include "platform/log/log.h"

namespace ferlavo::handler {

http::HandlerFunc Chain(http::HandlerFunc h, const std::vector<Middleware>& middlewares) {
  for (auto it = middlewares.rbegin(); it != middlewares.rend(); ++it) h = (*it)(std::move(h));
  return h;
}

namespace {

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
  if (IsSafeMethod(r.method)) return false;
  std::string_view origin = r.headers.Get("Origin");
  if (origin == kAllowedOrigin) return false;
  if (r.headers.Has("Sec-Fetch-Site")) {
    std::string_view site = r.headers.Get("Sec-Fetch-Site");
    return site != "same-origin" && site != "none";
  }
  if (origin.empty()) return false;
  return !http::EqualFoldASCII(OriginHostPort(origin), r.headers.Get("Host"));
}

}  // namespace

http::HandlerFunc CORS(http::HandlerFunc next) {
  return [next = std::move(next)](http::Request& r, http::ResponseWriter& w) {
    w.Header().Set("Access-Control-Allow-Origin", kAllowedOrigin);
    w.Header().Set("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    w.Header().Set("Access-Control-Allow-Headers", "Content-Type");
    if (r.method == "OPTIONS") {
      w.WriteHeader(204);
      return;
    }
    if (CrossSiteWrite(r)) {
      writeError(w, 403, "Anfrage von fremder Herkunft abgelehnt");
      return;
    }
    next(r, w);
  };
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  int64_t n = d.count();
  if (n == 0) return "0s";
  bool neg = n < 0;
  uint64_t u = neg ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
  std::string out;
  // Whole units followed by up to `digits` decimals with trailing zeros dropped.
  auto fraction = [](uint64_t value, uint64_t unit, int digits) {
    std::string s = std::to_string(value / unit);
    uint64_t rest = value % unit;
    if (rest != 0) {
      std::string f = std::to_string(rest);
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
    if (h > 0 || m > 0) out += std::to_string(m) + "m";
    out += fraction(s * 1000000000 + nanos, 1000000000, 9) + "s";
  }
  return neg ? "-" + out : out;
}

http::HandlerFunc RequestLogger(http::HandlerFunc next) {
  return [next = std::move(next)](http::Request& r, http::ResponseWriter& w) {
    auto start = std::chrono::steady_clock::now();
    next(r, w);
    auto took = std::chrono::steady_clock::now() - start;
    log::Print(r.method + " " + r.path + " " +
               FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(took)));
  };
}

http::HandlerFunc Recoverer(http::HandlerFunc next) {
  return [next = std::move(next)](http::Request& r, http::ResponseWriter& w) {
    std::string what;
    try {
      next(r, w);
      return;
    } catch (const std::exception& e) {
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
