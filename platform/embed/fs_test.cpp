/*
 * Checks lookups, error texts and listings against one small compiled-in tree, which the tests
 * only read. The expectations fix part of its contents: another file at its root or directly in
 * sub breaks the listing test.
 */
#include "platform/embed/fs.h"

#include <gtest/gtest.h>

namespace ferlavo::embed {
// Declared here because fs.h names only the program's own trees.
const FS& TestdataFS();
namespace {

TEST(EmbedFSTest, CompiledInTreeHoldsEveryFileDotFilesIncluded) {
  const FS& fs = TestdataFS();
  auto a = fs.ReadFile("a.txt");
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, "hello\n");
  auto hidden = fs.ReadFile(".hidden");
  ASSERT_TRUE(hidden);
  EXPECT_EQ(*hidden, "");
  auto deep = fs.ReadFile("sub/deeper/c.txt");
  ASSERT_TRUE(deep);
  EXPECT_EQ(*deep, "deep");
}

TEST(EmbedFSTest, OpenNamesAndErrors) {
  const FS& fs = TestdataFS();
  struct Case {
    const char* name;
    bool ok;
    bool is_dir;
    const char* error;
  };
  // "su" fails although "sub" begins with it, because Open looks for "su/" and not for a bare
  // prefix.
  const Case cases[] = {
      {".", true, true, ""},
      {"sub", true, true, ""},
      {"sub/deeper", true, true, ""},
      {"sub/b.bin", true, false, ""},
      {"missing", false, false, "open missing: file does not exist"},
      {"su", false, false, "open su: file does not exist"},
      {"/a.txt", false, false, "open /a.txt: invalid argument"},
      {"sub/", false, false, "open sub/: invalid argument"},
      {"sub/../a.txt", false, false, "open sub/../a.txt: invalid argument"},
      {"./a.txt", false, false, "open ./a.txt: invalid argument"},
      {"sub//b.bin", false, false, "open sub//b.bin: invalid argument"},
      {"", false, false, "open : invalid argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = fs.Open(c.name);
    // A mismatch ends the test here, since n-> on an error, or error() on a value, would throw
    // from std::get.
    ASSERT_EQ(static_cast<bool>(n), c.ok);
    if (c.ok) {
      EXPECT_EQ(n->is_dir, c.is_dir);
    } else {
      EXPECT_EQ(n.error().Text(), c.error);
    }
  }
}

TEST(EmbedFSTest, ReadDirListsInByteOrder) {
  const FS& fs = TestdataFS();
  auto root = fs.ReadDir(".");
  ASSERT_TRUE(root);
  std::vector<std::string> names;
  for (const auto& e : *root) names.push_back(e.name + (e.is_dir ? "/" : ""));
  // "sub.txt" sorts before "sub/b.bin" among the full paths, so "sub/" comes first only because
  // ReadDir sorts the base names again.
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a.txt", "sub/", "sub.txt"}));
  auto sub = fs.ReadDir("sub");
  ASSERT_TRUE(sub);
  ASSERT_EQ(sub->size(), 2u);
  EXPECT_EQ((*sub)[0].name, "b.bin");
  EXPECT_EQ((*sub)[1].name, "deeper");
  EXPECT_TRUE((*sub)[1].is_dir);
  EXPECT_FALSE(fs.ReadDir("a.txt"));
}

}  // namespace
}  // namespace ferlavo::embed
