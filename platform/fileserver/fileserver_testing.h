/*
 * NewRequest splits a target into path and query, decodes the path and adds the headers, with no
 * connection involved.
 */
#pragma once

// Requests for in-process handler tests, filled the way the server fills them.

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

}  // namespace ferlavo::fileserver::testutil
