/*
 * Turns patterns into lists of literal and wildcard segments, and finds for each request the one
 * route that fits it best. Handle, LimitBody and RunOnLoop parse through the same ParsePattern, so
 * a limit or a loop mark is tied to its route by shape (SamePattern) when a request asks, not at
 * registration. ServeHTTP, BodyLimit and OnLoop choose through Match, so they agree on the route.
 * ServeHTTP first redirects a path that CleanPath would change, and only then matches and runs the
 * handler. The tables have no lock, so registration must be over before other threads ask.
 */
#include "platform/http/router.h"

#include <stdexcept>

namespace ferlavo::http {

namespace {

// The views point into `path`, which must outlive them. A path without a leading slash, such as
// "*", yields no segments; since an exact route has at least one and a prefix needs more than its
// own, Match then finds nothing.
std::vector<std::string_view> SplitSegments(std::string_view path) {
  // "/a/b/" -> {"a", "b", ""}; "/" -> {""}.
  std::vector<std::string_view> out;
  if (path.empty() || path[0] != '/') return out;
  size_t start = 1;
  while (true) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(path.substr(start));
      return out;
    }
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

}  // namespace

std::string CleanPath(std::string_view p) {
  if (p.empty()) return "/";
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view seg = p.substr(i, j - i);
    i = j;
    // An empty segment turns up when the slashes just skipped were the last characters; the
    // trailing slash is put back at the end.
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // At the root ".." has nothing to remove and is dropped, so "/../../x" becomes "/x".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(seg);
  }
  std::string out = "/";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out.append(parts[k]);
  }
  // A trailing slash stays: "/a/" and "/a" are different routes.
  if (p.back() == '/' && out != "/") out += '/';
  return out;
}

void Redirect(Request& r, ResponseWriter& w, std::string_view location, int status) {
  w.Header().Set("Location", location);
  if (r.method == "GET" || r.method == "HEAD") {
    w.Header().Set("Content-Type", "text/html; charset=utf-8");
  }
  w.WriteHeader(status);
  if (r.method == "GET") {
    // The location can carry text from the request's path and query, so it is escaped before it
    // goes into the HTML.
    w.Write("<a href=\"" + EscapeHTML(location) + "\">" + std::string(StatusText(status)) +
            "</a>.\n\n");
  }
}

// "PUT /x/{id}" gives method PUT, the literal "x" and the wildcard "id". "/x/" gives the one
// segment "x" with `prefix` set, and "/" a prefix of no segments, which fits any path that starts
// with a slash.
Router::Route Router::ParsePattern(std::string_view pattern) {
  Route route;
  size_t blank = pattern.find(' ');
  std::string_view path = pattern;
  if (blank != std::string_view::npos) {
    route.method = std::string(pattern.substr(0, blank));
    path = pattern.substr(blank + 1);
  }
  if (path.empty() || path[0] != '/') throw std::invalid_argument("invalid pattern");
  auto segs = SplitSegments(path);
  if (!segs.empty() && segs.back().empty()) {
    route.prefix = true;
    segs.pop_back();
  }
  for (std::string_view s : segs) {
    if (s.size() >= 2 && s.front() == '{' && s.back() == '}') {
      route.segments.push_back({std::string(s.substr(1, s.size() - 2)), true});
    } else {
      // Literals are kept as written, but Match compares them with decoded segments: a pattern
      // must spell a space as a space, not as "%20".
      route.segments.push_back({std::string(s), false});
    }
  }
  return route;
}

// The same method and path shape; wildcard names do not count.
bool Router::SamePattern(const Route& a, const Route& b) {
  if (a.method != b.method || a.prefix != b.prefix || a.segments.size() != b.segments.size()) {
    return false;
  }
  for (size_t i = 0; i < a.segments.size(); ++i) {
    const Segment &x = a.segments[i], &y = b.segments[i];
    if (x.wildcard != y.wildcard || (!x.wildcard && x.text != y.text)) return false;
  }
  return true;
}

void Router::Handle(std::string_view pattern, HandlerFunc handler) {
  Route route = ParsePattern(pattern);
  // The check runs before the table changes, so a refused pattern leaves the routes as they were.
  for (const Route& other : routes_) {
    if (SamePattern(other, route)) {
      throw std::invalid_argument("pattern registered twice: " + std::string(pattern));
    }
  }
  route.handler = std::move(handler);
  routes_.push_back(std::move(route));
}

void Router::LimitBody(std::string_view pattern, uint64_t bytes) {
  // Nothing checks that the route exists: a limit whose method and shape fit no route has no
  // effect. Of two limits for one pattern the first counts.
  body_limits_.emplace_back(ParsePattern(pattern), bytes);
}

uint64_t Router::BodyLimit(const Request& r) const {
  if (body_limits_.empty()) return kDefaultBodyLimit;
  std::vector<std::pair<std::string, std::string>> values;
  const Route* route = Match(r, values);
  if (route == nullptr) return kDefaultBodyLimit;
  for (const auto& [pattern, bytes] : body_limits_) {
    // Compared with the route's pattern, not with the request: a limit for "POST /x" does not
    // touch a route registered as "/x".
    if (SamePattern(pattern, *route)) return bytes;
  }
  return kDefaultBodyLimit;
}

void Router::RunOnLoop(std::string_view pattern) { on_loop_.push_back(ParsePattern(pattern)); }

bool Router::OnLoop(const Request& r) const {
  if (on_loop_.empty()) return false;
  std::vector<std::pair<std::string, std::string>> values;
  const Route* route = Match(r, values);
  if (route == nullptr) return false;
  for (const Route& pattern : on_loop_) {
    if (SamePattern(pattern, *route)) return true;
  }
  return false;
}

OnLoopFunc Router::OnLoopRoutes() const {
  // The tables are read at each call, so patterns added after this function was handed out still
  // count.
  return [this](const Request& r) { return OnLoop(r); };
}

BodyLimitFunc Router::BodyLimits() const {
  return [this](const Request& r) { return BodyLimit(r); };
}

bool Router::MoreSpecific(const Route& a, const Route& b) {
  // An exact path beats a prefix; among prefixes the longer wins; then, segment by
  // segment, a literal beats a wildcard; last, a pattern with a method beats one without.
  if (a.prefix != b.prefix) return !a.prefix;
  if (a.segments.size() != b.segments.size()) return a.segments.size() > b.segments.size();
  for (size_t i = 0; i < a.segments.size(); ++i) {
    // The first segment that differs decides: for "/x/b/c", "/x/b/{z}" beats "/x/{id}/c".
    if (a.segments[i].wildcard != b.segments[i].wildcard) return !a.segments[i].wildcard;
  }
  return !a.method.empty() && b.method.empty();
}

// The result points into routes_, so a later Handle may invalidate it. `values` is changed only
// when a route is found.
const Router::Route* Router::Match(const Request& r,
                                   std::vector<std::pair<std::string, std::string>>& values) const {
  std::string_view escaped = r.raw_path.empty() ? std::string_view(r.path) : r.raw_path;
  // Split first, decode after: "/x/a%2Fb" stays two segments, the second "a/b". Decoding first
  // would make three and reach another route.
  auto raw_segs = SplitSegments(escaped);
  std::vector<std::string> segs;
  segs.reserve(raw_segs.size());
  for (std::string_view s : raw_segs) {
    std::string d;
    if (!PercentDecode(s, d)) d = std::string(s);
    segs.push_back(std::move(d));
  }
  const Route* best = nullptr;
  for (const Route& route : routes_) {
    if (!route.method.empty() && route.method != r.method &&
        !(route.method == "GET" && r.method == "HEAD")) {
      continue;
    }
    if (route.prefix) {
      // "/a/" matches "/a/" and below: the request needs more segments than the pattern.
      if (segs.size() <= route.segments.size()) continue;
    } else if (segs.size() != route.segments.size()) {
      continue;
    }
    bool ok = true;
    for (size_t i = 0; i < route.segments.size() && ok; ++i) {
      const Segment& s = route.segments[i];
      // A wildcard needs some text, so "/x/" does not fit "/x/{id}" although both have two
      // segments.
      ok = s.wildcard ? !segs[i].empty() : s.text == segs[i];
    }
    if (!ok) continue;
    if (best == nullptr || MoreSpecific(route, *best)) best = &route;
  }
  if (best != nullptr) {
    values.clear();
    for (size_t i = 0; i < best->segments.size(); ++i) {
      if (best->segments[i].wildcard) values.emplace_back(best->segments[i].text, segs[i]);
    }
  }
  return best;
}

void Router::ServeHTTP(Request& r, ResponseWriter& w) const {
  if (r.method != "CONNECT" && r.path != "*") {
    std::string clean = CleanPath(r.path);
    // The decoded path is compared, so dots written as "%2e%2e" are resolved too.
    if (clean != r.path) {
      std::string location = EscapePath(clean);
      // The raw query was never decoded, so it is appended without escaping it again.
      if (!r.raw_query.empty()) location += "?" + r.raw_query;
      Redirect(r, w, location, 301);
      return;
    }
  }
  std::vector<std::pair<std::string, std::string>> values;
  const Route* route = Match(r, values);
  if (route == nullptr) {
    w.Header().Set("Content-Type", "text/plain; charset=utf-8");
    w.Header().Set("X-Content-Type-Options", "nosniff");
    w.WriteHeader(404);
    w.Write("404 page not found\n");
    return;
  }
  r.path_values = std::move(values);
  route->handler(r, w);
}

HandlerFunc Router::AsHandler() const {
  return [this](Request& r, ResponseWriter& w) { ServeHTTP(r, w); };
}

}  // namespace ferlavo::http
