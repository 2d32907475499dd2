#pragma once

// Calls the API in process: a real Store on a temporary database, the real routes on a
// router, no sockets.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "internal/handler/handler.h"
#include "internal/store/test_db.h"
#include "platform/http/router.h"

namespace ferlavo::handler {

// True when `text` has the shape of `pattern`: a '9' in the pattern stands for any digit,
// every other character for itself. ("2025-03-01T10:00:00Z" has the shape
// "9999-99-99T99:99:99Z".)
inline bool HasShape(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

// A request as the server hands it to the router: `target` split into path and query, the
// path percent-decoded.
inline http::Request MakeRequest(const std::string& method, const std::string& target,
                                 const std::string& body = "") {
  http::Request r;
  r.method = method;
  r.target = target;
  size_t q = target.find('?');
  r.raw_path = target.substr(0, q);
  r.raw_query = q == std::string::npos ? "" : target.substr(q + 1);
  http::PercentDecode(r.raw_path, r.path);
  r.body = body;
  return r;
}

class TestAPI {
 public:
  TestAPI() : handler_(Handler::New(db_.store())) { handler_.RegisterRoutes(router_); }

  // Serves one request; `target` may carry a query.
  http::ResponseWriter Do(const std::string& method, const std::string& target,
                          const std::string& body = "") {
    http::Request r = MakeRequest(method, target, body);
    http::ResponseWriter w;
    router_.ServeHTTP(r, w);
    return w;
  }

  store::TestDB& db() { return db_; }
  store::Store& store() { return db_.store(); }

 private:
  store::TestDB db_;
  Handler handler_;
  http::Router router_;
};

// Deletes `target` and expects the empty answer of a deletion: 204, no body, no Content-Type.
inline void ExpectDeleted(TestAPI& api, const std::string& target) {
  auto w = api.Do("DELETE", target);
  EXPECT_EQ(w.status(), 204) << w.body();
  EXPECT_EQ(w.body(), "");
  EXPECT_FALSE(w.Header().Has("Content-Type"));
}

}  // namespace ferlavo::handler
