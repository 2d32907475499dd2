#pragma once

// The fixture of the tests against the binary: a fresh directory with the server's process in
// it. The directory is kept when the test failed, so its database and log can be looked at.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/robustness/server_process.h"

namespace ferlavo::robustness {

class BinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    server_.Kill();
    if (HasFailure()) {
      std::printf("the directory is kept for inspection: %s\n", dir_.c_str());
    } else {
      RemoveDir(dir_);
    }
  }

  // The server's log so far.
  std::string Log() const {
    std::ifstream in(dir_ + "/server.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string dir_;
  ServerProcess server_;
};

}  // namespace ferlavo::robustness
