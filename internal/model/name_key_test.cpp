// The name key against the table of pairs that the browser's test reads too.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <sstream>
#include <string>

#include "internal/model/import.h"

namespace ferlavo::model {
namespace {

boost::json::array NameKeyPairs() {
  std::ifstream in(FERLAVO_NAME_KEYS);
  std::stringstream text;
  text << in.rdbuf();
  return boost::json::parse(text.str()).at("pairs").as_array();
}

TEST(NameKeyTest, SharedFixture) {
  boost::json::array pairs = NameKeyPairs();
  ASSERT_GE(pairs.size(), 10u);
  for (const boost::json::value& p : pairs) {
    std::string name(p.at("name").as_string());
    std::string key(p.at("key").as_string());
    EXPECT_EQ(NameKey(name), key) << p.at("why").as_string();
    // A key is its own key: matching keys of keys changes nothing.
    EXPECT_EQ(NameKey(key), key) << p.at("why").as_string();
  }
}

TEST(NameKeyTest, InvalidBytesAreKept) {
  // "\xff" then a letter: the escape is cut off before it.
  EXPECT_EQ(NameKey(std::string("A\xff") + "B"), std::string("a\xff") + "b");
  EXPECT_EQ(NameKey("\xc3"), "\xc3");
}

}  // namespace
}  // namespace ferlavo::model
