#pragma once

// The middleware around the whole router: each is a function from handler to handler.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http.h"

namespace ferlavo::handler {

using Middleware = std::function<http::HandlerFunc(http::HandlerFunc next)>;

// Wraps `h` so that the first middleware of the list is outermost.
http::HandlerFunc Chain(http::HandlerFunc h, const std::vector<Middleware>& middlewares);

// The one cross-origin sender that is let in: the front end's development server.
inline constexpr const char* kAllowedOrigin = "http://localhost:5173";

// Sets the three cross-origin headers on every answer and answers OPTIONS with 204.
// Writes that a browser marks as coming from another site are refused with 403 (see .cpp).
http::HandlerFunc CORS(http::HandlerFunc next);

// The names that FERLAVO_HOSTS adds to the Host check: a comma-separated list, blanks
// around the names and empty entries ignored, compared without regard to case.
std::vector<std::string> ParseHostList(std::string_view text);

// Whether a request whose Host field is `host` (port and all) may be served: an IP address,
// localhost or a name under .localhost, a single-label name, a name under .local,
// .home.arpa, .internal or .lan, or one of `extra`. A page under a name of its own that
// the attacker points at this machine (DNS rebinding) carries that name, so it gets none
// of these.
bool HostAllowed(std::string_view host, const std::vector<std::string>& extra);

// Answers 421 to every request whose Host is not allowed: a small German page for a client
// that accepts text/html (a browser opening the address), the JSON error envelope for every
// other. A request without Host (HTTP/1.0) passes.
Middleware HostCheck(std::vector<std::string> extra);

// What the chain decides from a request's head alone, for the server to ask before it
// reads a body: HostCheck's 421 and CORS's 403 for a write from another site, answered and
// logged as the chain answers them, so that a refused upload is never read.
http::HeadCheckFunc HeadCheck(std::vector<std::string> extra);

// The answers the server gives by itself, before any handler (http::RefusalFunc), in the
// error envelope.
void WriteRefusal(int status, uint64_t limit, http::ResponseWriter& w);

// Logs "METHOD PATH DURATION" after the handler, with the path as the handler left it.
http::HandlerFunc RequestLogger(http::HandlerFunc next);

// Turns any exception out of `next` into "PANIC: <what>" in the log and a 500 answer.
http::HandlerFunc Recoverer(http::HandlerFunc next);

// A duration as the log shows it: 850ns, 12.345µs, 1.234567ms, 2.5s, 1m2.5s, 1h0m0s, 0s.
std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace ferlavo::handler
