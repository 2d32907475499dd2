// The router in front of the API: the eighteen API patterns and the front end's "/".
// Properties: a path not in clean form is answered 301 to a location that decodes to the
// cleaned path, is itself clean and stays on this host; any other request runs exactly
// one handler, the API handler that a plain segment-by-segment matcher finds, else the
// front end; the wildcard values rebuild the decoded path.

#include "platform/http/router.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http.h"
#include "tests/fuzz/targets.h"

namespace ferlavo::fuzz {

namespace {

constexpr const char* kTarget = "fuzz_router";

constexpr std::array<std::string_view, 18> kPatterns = {
    "GET /api/v1/exercises",
    "POST /api/v1/exercises",
    "PUT /api/v1/exercises/{id}",
    "DELETE /api/v1/exercises/{id}",
    "GET /api/v1/sets",
    "POST /api/v1/sets",
    "PUT /api/v1/sets/{id}",
    "DELETE /api/v1/sets/{id}",
    "POST /api/v1/sessions",
    "GET /api/v1/sessions",
    "GET /api/v1/sessions/{id}",
    "PUT /api/v1/sessions/{id}/end",
    "POST /api/v1/sessions/{id}/logs",
    "PUT /api/v1/sessions/{id}/logs/{logId}",
    "DELETE /api/v1/sessions/{id}/logs/{logId}",
    "GET /api/v1/exercises/{id}/last-log",
    "GET /api/v1/exercises/{id}/history",
    "GET /api/v1/stats/overview",
};
constexpr int kFrontEnd = static_cast<int>(kPatterns.size());

constexpr std::array<std::string_view, 10> kMethods = {
    "GET", "HEAD", "POST", "PUT", "DELETE", "PATCH", "OPTIONS", "get", "TRACE", "PUTS",
};

std::vector<std::string_view> Split(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 1;
  while (true) {
    size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

struct Hit {
  int route = -1;
  int calls = 0;
  std::vector<std::pair<std::string, std::string>> values;
};

// Where the handlers of the shared router report; set for the length of one input.
Hit* g_hit = nullptr;

void Record(int route, const http::Request& req) {
  g_hit->route = route;
  g_hit->calls++;
  g_hit->values = req.path_values;
}

const http::Router& TheRouter() {
  static const http::Router router = [] {
    http::Router r;
    for (int i = 0; i < kFrontEnd; ++i) {
      r.Handle(kPatterns[i], [i](http::Request& req, http::ResponseWriter&) { Record(i, req); });
    }
    r.Handle("/", [](http::Request& req, http::ResponseWriter&) { Record(kFrontEnd, req); });
    return r;
  }();
  return router;
}

// The API pattern that matches by the plain rules, -1 for none; -2 when two match.
int PlainMatch(std::string_view method, std::string_view raw_path) {
  std::vector<std::string> segs;
  for (std::string_view s : Split(raw_path)) {
    std::string d;
    if (!http::PercentDecode(s, d)) d = std::string(s);
    segs.push_back(std::move(d));
  }
  int found = -1;
  for (int i = 0; i < kFrontEnd; ++i) {
    std::string_view p = kPatterns[i];
    std::string_view pm = p.substr(0, p.find(' '));
    if (pm != method && !(pm == "GET" && method == "HEAD")) continue;
    std::vector<std::string_view> ps = Split(p.substr(p.find(' ') + 1));
    if (ps.size() != segs.size()) continue;
    bool ok = true;
    for (size_t k = 0; k < ps.size() && ok; ++k) {
      bool wildcard = ps[k].starts_with('{');
      ok = wildcard ? !segs[k].empty() : ps[k] == segs[k];
    }
    if (!ok) continue;
    if (found >= 0) return -2;
    found = i;
  }
  return found;
}

// The pattern's path with its wildcards replaced by the values.
std::string Rebuild(std::string_view pattern, const Hit& hit) {
  std::string out;
  for (std::string_view s : Split(pattern.substr(pattern.find(' ') + 1))) {
    out += '/';
    if (s.starts_with('{')) {
      std::string_view name = s.substr(1, s.size() - 2);
      for (const auto& [k, v] : hit.values) {
        if (k == name) out += v;
      }
    } else {
      out += s;
    }
  }
  return out;
}

bool CleanForm(std::string_view p) {
  if (!p.starts_with('/')) return false;
  std::vector<std::string_view> segs = Split(p);
  for (size_t i = 0; i < segs.size(); ++i) {
    bool last = i + 1 == segs.size();
    if (segs[i] == "." || segs[i] == ".." || (segs[i].empty() && !last)) return false;
  }
  return true;
}

}  // namespace

void Router(std::string_view input) {
  if (input.empty()) return;
  std::string_view method = kMethods[static_cast<unsigned char>(input[0]) % kMethods.size()];
  std::string_view target = input.substr(1);
  if (!target.starts_with('/')) return;  // the server answers other forms itself

  http::Request r;
  r.method = std::string(method);
  r.target = std::string(target);
  size_t q = target.find('?');
  r.raw_path = std::string(target.substr(0, q));
  r.raw_query = q == std::string_view::npos ? "" : std::string(target.substr(q + 1));
  if (!http::PercentDecode(r.raw_path, r.path)) return;  // answered 400 before routing

  // Cleaning: a clean path, unchanged when already clean, stable when repeated.
  std::string clean = http::CleanPath(r.path);
  if (!CleanForm(clean)) Fail(kTarget, "CleanPath gave " + Quote(clean));
  if (http::CleanPath(clean) != clean) Fail(kTarget, "CleanPath not stable on " + Quote(clean));
  if (CleanForm(r.path) && clean != r.path) {
    Fail(kTarget, "clean path " + Quote(r.path) + " changed to " + Quote(clean));
  }

  Hit hit;
  g_hit = &hit;
  http::ResponseWriter w;
  TheRouter().ServeHTTP(r, w);
  g_hit = nullptr;

  if (clean != r.path) {
    if (hit.calls != 0) Fail(kTarget, "a handler ran for the unclean " + Quote(r.path));
    if (w.status() != 301) Fail(kTarget, "unclean path answered " + std::to_string(w.status()));
    std::string location(w.Header().Get("Location"));
    std::string query = r.raw_query.empty() ? "" : "?" + r.raw_query;
    if (!location.ends_with(query)) Fail(kTarget, "query lost in " + Quote(location));
    std::string_view loc_path =
        std::string_view(location).substr(0, location.size() - query.size());
    // It must stay on this host: browsers read "//x" and "/\\x" as another host.
    if (!loc_path.starts_with('/') || loc_path.starts_with("//") || loc_path.starts_with("/\\")) {
      Fail(kTarget, "redirect leaves the host: " + Quote(location));
    }
    for (unsigned char c : loc_path) {
      if (c <= 0x20 || c >= 0x7f) Fail(kTarget, "unescaped byte in " + Quote(location));
    }
    std::string decoded;
    if (!http::PercentDecode(loc_path, decoded) || decoded != clean) {
      Fail(kTarget, "location " + Quote(location) + " is not the clean " + Quote(clean));
    }
    return;
  }

  if (hit.calls != 1) Fail(kTarget, std::to_string(hit.calls) + " handlers ran");
  int expected = PlainMatch(method, r.raw_path);
  if (expected == -2) Fail(kTarget, "two API patterns match " + Quote(r.raw_path));
  if (expected < 0) expected = kFrontEnd;
  if (hit.route != expected) {
    Fail(kTarget, std::string(method) + " " + Quote(r.raw_path) + " went to route " +
                      std::to_string(hit.route) + ", not " + std::to_string(expected));
    return;
  }
  if (hit.route != kFrontEnd) {
    for (const auto& [name, value] : hit.values) {
      if (value.empty()) Fail(kTarget, "empty wildcard " + name);
    }
    if (Rebuild(kPatterns[hit.route], hit) != r.path) {
      Fail(kTarget, "wildcards do not rebuild " + Quote(r.path));
    }
  }
}

}  // namespace ferlavo::fuzz
