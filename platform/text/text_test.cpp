#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <string>

namespace ferlavo::text {
namespace {

TEST(DecodeUTF8Test, BoundariesAndBadForms) {
  struct Case {
    std::string bytes;
    char32_t cp;
    size_t len;  // 0: the first byte begins no valid sequence
  };
  const Case cases[] = {
      {"A", U'A', 1},
      {std::string(1, '\0'), 0, 1},
      {"\x7F", 0x7F, 1},
      {"\xC2\x80", 0x80, 2},
      {"\xDF\xBF", 0x7FF, 2},
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xED\x9F\xBF", 0xD7FF, 3},
      {"\xEE\x80\x80", 0xE000, 3},
      {"\xEF\xBF\xBF", 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xC3\xBCx", U'ü', 2},  // only the first sequence counts
      {"", 0, 0},
      {"\x80", 0, 0},      // a continuation byte alone
      {"\xC0\xAF", 0, 0},  // overlong two-byte form
      {"\xC1\xBF", 0, 0},
      {"\xE0\x9F\xBF", 0, 0},      // overlong three-byte form
      {"\xED\xA0\x80", 0, 0},      // UTF-16 surrogate
      {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong four-byte form
      {"\xF4\x90\x80\x80", 0, 0},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xE2\x82", 0, 0},      // cut off by the end
      {"\xE2\x28\xA1", 0, 0},  // wrong continuation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    Rune r = DecodeUTF8(c.bytes);
    EXPECT_EQ(r.len, c.len);
    EXPECT_EQ(static_cast<uint32_t>(r.cp), static_cast<uint32_t>(c.cp));
  }
}

TEST(ASCIITest, CaseFoldingAndHexDigits) {
  EXPECT_TRUE(EqualFoldASCII("Content-Length", "content-LENGTH"));
  EXPECT_TRUE(EqualFoldASCII("", ""));
  EXPECT_FALSE(EqualFoldASCII("note", "notes"));
  EXPECT_FALSE(EqualFoldASCII("[", "{"));  // 0x5B and 0x7B differ by the case bit only
  EXPECT_FALSE(EqualFoldASCII("\xC3\x9C", "\xC3\xBC"));  // Ü and ü: ASCII only

  const std::string digits = "0123456789abcdefABCDEF";
  for (size_t i = 0; i < digits.size(); ++i) {
    EXPECT_EQ(HexValue(digits[i]), static_cast<int>(i < 16 ? i : i - 6)) << digits[i];
  }
  for (char c : std::string("gG/:@`\0 ", 8)) EXPECT_EQ(HexValue(c), -1) << int(c);
}

}  // namespace
}  // namespace ferlavo::text
