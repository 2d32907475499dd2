#pragma once

// The small front-end tree the connection target serves (tests/fuzz/testdata/front).

#include "platform/embed/fs.h"

namespace ferlavo::embed {
const FS& FuzzFrontFS();
}  // namespace ferlavo::embed
