#pragma once

// Routes requests by patterns of an optional method and a path with {name} wildcards.
// Among the patterns that match, the most specific wins whatever the order of
// registration; a GET pattern also serves HEAD; a pattern path ending in "/" matches every
// path below it. A path not in clean form is answered 301 to its cleaned form, query kept.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http.h"

namespace ferlavo::http {

class Router {
 public:
  // `pattern` is "METHOD /path/{wildcard}" or "/path". Registering the same method and path
  // twice is a programming error and throws std::invalid_argument.
  void Handle(std::string_view pattern, HandlerFunc handler);

  // Lets requests to the route of `pattern` carry bodies of up to `bytes`; every other
  // route has kDefaultBodyLimit. The route may be registered before or after.
  void LimitBody(std::string_view pattern, uint64_t bytes);

  // Lets the route of `pattern` run on the server's event loop instead of a worker: for
  // handlers whose work is small and bounded and never waits for a lock, where the hand-over
  // to a worker and back would cost more than the work.
  void RunOnLoop(std::string_view pattern);
  // Whether the route that `r` reaches runs on the loop; as the server asks for it (the
  // router must outlive it).
  bool OnLoop(const Request& r) const;
  OnLoopFunc OnLoopRoutes() const;

  // The body limit of the route that `r` (method and path) reaches.
  uint64_t BodyLimit(const Request& r) const;
  // BodyLimit as the server asks for it (the router must outlive it).
  BodyLimitFunc BodyLimits() const;

  void ServeHTTP(Request& r, ResponseWriter& w) const;

  // A handler that serves through this router (which must outlive it).
  HandlerFunc AsHandler() const;

 private:
  struct Segment {
    std::string text;  // literal text, or the wildcard's name
    bool wildcard = false;
  };
  struct Route {
    std::string method;  // "" for every method
    std::vector<Segment> segments;
    bool prefix = false;  // the path ended in "/"
    HandlerFunc handler;
  };

  static Route ParsePattern(std::string_view pattern);
  static bool SamePattern(const Route& a, const Route& b);
  const Route* Match(const Request& r,
                     std::vector<std::pair<std::string, std::string>>& values) const;
  static bool MoreSpecific(const Route& a, const Route& b);

  std::vector<Route> routes_;
  std::vector<std::pair<Route, uint64_t>> body_limits_;
  std::vector<Route> on_loop_;
};

// The path with "." and ".." resolved and repeated slashes collapsed; a trailing slash is
// kept. "" becomes "/".
std::string CleanPath(std::string_view path);

// Answers 301 to `location` the way browsers expect (a short HTML body for GET and HEAD).
void Redirect(Request& r, ResponseWriter& w, std::string_view location, int status);

}  // namespace ferlavo::http
