#pragma once

// The front end's handler, registered for every path no API route takes. It serves a file
// of the front-end tree when the path names one and the entry page for any other path, so
// that the application's own routes load from a bookmark or a reload.

#include "platform/embed/fs.h"
#include "platform/fileserver/fileserver.h"
#include "platform/http/http.h"

namespace ferlavo {

class spaHandler {
 public:
  // `fs` must outlive the handler; `files` serves the same tree.
  spaHandler(const embed::FS& fs, fileserver::FileServer files) : fs_(&fs), files_(files) {}

  // A path that names no entry of the tree is rewritten to "/" on the request itself (so
  // the request log shows "/"), then the file server answers.
  void ServeHTTP(http::Request& r, http::ResponseWriter& w) const;
  void operator()(http::Request& r, http::ResponseWriter& w) const { ServeHTTP(r, w); }

 private:
  const embed::FS* fs_;
  fileserver::FileServer files_;
};

}  // namespace ferlavo
