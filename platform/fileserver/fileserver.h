#pragma once

// An HTTP file server over a compiled-in tree, serving the tree at the root path.
//
// For the request path it receives (a leading "/" is added when missing):
// - a path ending in "/index.html" is redirected (301) to "./", the query kept;
// - a directory without a trailing slash is redirected to its last segment plus "/", a file
//   with a trailing slash to "../" plus its name;
// - a directory with the slash is answered with its index.html, else with a listing;
// - a file is answered with its content, its type by extension or by sniffing, and byte
//   ranges on request (206, 416).
// Every method is answered alike; the server layer drops the body for HEAD. The tree has no
// modification times or entity tags, so no Last-Modified, ETag or Cache-Control is sent, and
// of the conditional headers only "If-None-Match: *" (304) and an If-Match without "*"
// (412) take effect; any If-Range turns ranges off. Headers set before (CORS) are kept; a
// Content-Type already set is used as it is.

#include <string>
#include <string_view>

#include "platform/embed/fs.h"
#include "platform/http/http.h"

namespace ferlavo::fileserver {

class FileServer {
 public:
  // `fs` must outlive the server.
  explicit FileServer(const embed::FS& fs) : fs_(&fs) {}

  void ServeHTTP(http::Request& r, http::ResponseWriter& w) const;
  void operator()(http::Request& r, http::ResponseWriter& w) const { ServeHTTP(r, w); }

 private:
  void ServeFile(http::Request& r, http::ResponseWriter& w, const std::string& name) const;
  void ServeDir(http::ResponseWriter& w, const std::string& dir) const;

  const embed::FS* fs_;
};

// A plain-text error answer: `message` and a newline, with "X-Content-Type-Options: nosniff";
// a Content-Length set before is dropped. The file server answers "404 page not found" for a
// name the tree does not hold and "500 Internal Server Error" for one it cannot read; a
// compiled-in tree refuses nothing, so "403 Forbidden" is left to callers.
void WriteTextError(http::ResponseWriter& w, std::string_view message, int status);

}  // namespace ferlavo::fileserver
