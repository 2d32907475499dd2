#pragma once

// The middleware around the whole router: each is a function from handler to handler.

#include <chrono>
#include <functional>
#include <string>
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

// Logs "METHOD PATH DURATION" after the handler, with the path as the handler left it.
http::HandlerFunc RequestLogger(http::HandlerFunc next);

// Turns any exception out of `next` into "PANIC: <what>" in the log and a 500 answer.
http::HandlerFunc Recoverer(http::HandlerFunc next);

// A duration as the log shows it: 850ns, 12.345µs, 1.234567ms, 2.5s, 1m2.5s, 1h0m0s, 0s.
std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace ferlavo::handler
