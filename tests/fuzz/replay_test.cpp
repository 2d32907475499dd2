// Every fuzz target over its committed corpus, in the regular suite: the properties the
// fuzzer checks hold for the seed inputs. What the fuzzers found is in findings_test.cpp.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/targets.h"

namespace ferlavo::fuzz {
namespace {

void RecordFailure(const char* target, const std::string& what) {
  ADD_FAILURE() << target << ": " << what;
}

class FuzzReplayTest : public ::testing::Test {
 protected:
  void SetUp() override { SetFailHook(RecordFailure); }
  void TearDown() override { SetFailHook(nullptr); }
};

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(FuzzReplayTest, CorporaKeepEveryProperty) {
  for (const Target& t : Targets()) {
    std::filesystem::path dir = std::filesystem::path(FERLAVO_FUZZ_CORPUS) / t.name;
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      SCOPED_TRACE(entry.path().string());
      t.run(ReadFile(entry.path()));
      ++files;
    }
    EXPECT_GE(files, 3u) << t.name << " has too small a corpus";
  }
}

}  // namespace
}  // namespace ferlavo::fuzz
