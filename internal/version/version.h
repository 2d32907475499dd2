#pragma once

// The program's version, stamped by the build (see cmake/version_gen.cmake).

#include <string_view>

namespace ferlavo::version {

// `git describe --tags --always --dirty` of the checkout it was built from, or the
// project's version for a build outside a checkout; FERLAVO_VERSION at configure time
// overrides both. The environment variable FERLAVO_TEST_VERSION, read once, stands in for
// it (tests only).
std::string_view Version();

}  // namespace ferlavo::version
