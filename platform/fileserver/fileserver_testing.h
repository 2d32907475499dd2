#pragma once

// Requests for in-process handler tests, filled the way the server fills them, and the
// answers a table of paths expects.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/http.h"

namespace ferlavo::fileserver::testutil {

inline http::Request NewRequest(
    std::string method, std::string_view target,
    const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  http::Request r;
  r.method = std::move(method);
  r.target = std::string(target);
  size_t q = target.find('?');
  // Without a "?", q is npos and substr takes the whole target; "/docs?view=1" gives "/docs" and
  // "view=1".
  r.raw_path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) r.raw_query = std::string(target.substr(q + 1));
  // If decoding fails, path takes the undecoded text.
  if (!http::PercentDecode(r.raw_path, r.path)) r.path = r.raw_path;
  for (const auto& [name, value] : headers) r.headers.Add(name, value);
  return r;
}

// One request of a table of paths and the answer it must get.
struct PathCase {
  const char* method;
  const char* target;
  int status;
  std::string_view location;  // "" for none
  std::string_view content_type;
  std::string_view body;
};

inline void ExpectAnswer(const http::ResponseWriter& w, const PathCase& c) {
  EXPECT_EQ(w.status(), c.status);
  EXPECT_EQ(w.Header().Get("Location"), c.location);
  EXPECT_EQ(w.Header().Has("Location"), !c.location.empty());
  EXPECT_EQ(w.Header().Get("Content-Type"), c.content_type);
  EXPECT_EQ(w.body(), c.body);
}

}  // namespace ferlavo::fileserver::testutil
