#pragma once

// The fixture of the tests against the binary: a fresh directory with the server's process in
// it. The directory is kept when the test failed, so its database and log can be looked at.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "tests/robustness/client.h"
#include "tests/robustness/db_check.h"
#include "tests/robustness/server_process.h"

namespace ferlavo::robustness {

// A training to log into and another process's connection holding the write lock over it.
struct LockedTraining {
  Training t;
  std::unique_ptr<ForeignLock> foreign;  // null when the training or the lock failed
};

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

  // Creates a training through `setup`, then takes the write lock from another process's
  // connection, as a tool that opened the file would hold it. A failed step is recorded.
  LockedTraining TrainingBehindAForeignLock(Client& setup, const std::string& exercise_name,
                                            const std::string& muscle_group,
                                            const std::string& set_name) {
    LockedTraining l{CreateTraining(setup, exercise_name, muscle_group, set_name), nullptr};
    EXPECT_NE(l.t.session, 0) << "the training was not created";
    if (l.t.session == 0) return l;
    l.foreign = std::make_unique<ForeignLock>(dir_ + "/ferlavo.db");
    EXPECT_TRUE(l.foreign->held()) << "the lock was not taken";
    if (!l.foreign->held()) l.foreign.reset();
    return l;
  }

  std::string dir_;
  ServerProcess server_;
};

}  // namespace ferlavo::robustness
