#include "internal/version/version.h"

#include <cstdlib>
#include <string>

namespace ferlavo::version {

extern const char kStamp[];  // written by the build (cmake/version_gen.cmake)

std::string_view Version() {
  // FERLAVO_TEST_VERSION stands in for the stamp in the browser tests' upgrade journey,
  // which plays an upgrade of the server without building the program twice.
  static const std::string version = [] {
    const char* v = std::getenv("FERLAVO_TEST_VERSION");
    return std::string(v != nullptr && *v != '\0' ? v : kStamp);
  }();
  return version;
}

}  // namespace ferlavo::version
