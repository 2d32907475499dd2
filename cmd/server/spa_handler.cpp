#include "cmd/server/spa_handler.h"

#include <string_view>

namespace ferlavo {

void spaHandler::ServeHTTP(http::Request& r, http::ResponseWriter& w) const {
  std::string_view path = r.path;
  std::string_view name = path;
  if (path == "/") {
    name = "index.html";
  } else if (path.starts_with('/')) {
    name.remove_prefix(1);
  }
  // Directories open too; the file server redirects them to their slash form, which is no
  // valid name and so lands on the entry page.
  if (!fs_->Open(name)) {
    r.path = "/";
    r.raw_path = "/";
  }
  files_.ServeHTTP(r, w);
}

}  // namespace ferlavo
