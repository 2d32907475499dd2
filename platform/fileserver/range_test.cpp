/*
 * Checks ParseRange and ContentRange on their own, without a file server. One table pairs a header
 * and a content size with the expected outcome and ranges; the other test formats ranges directly.
 */
#include "platform/fileserver/range.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace ferlavo::fileserver {
namespace {

TEST(RangeTest, ParseRange) {
  constexpr auto kOk = RangeSpec::kOk;
  constexpr auto kInvalid = RangeSpec::kInvalid;
  constexpr auto kNoOverlap = RangeSpec::kNoOverlap;
  struct Case {
    std::string_view header;
    uint64_t size;
    RangeSpec::Outcome outcome;
    std::vector<ByteRange> ranges;
  };
  // Ranges are written as start and length, so "bytes=8-30" of 10 bytes is {8, 2}. The long
  // numbers mark the limit of uint64_t: 18446744073709551615 still parses and merely lies past the
  // end, while twenty nines do not fit and make the header invalid. Size 0 leaves nothing to
  // overlap, even for "bytes=0-".
  const Case cases[] = {
      {"", 10, kOk, {}},
      {"bytes=0-9", 100, kOk, {{0, 10}}},
      {"bytes=0-0", 1, kOk, {{0, 1}}},
      {"bytes=5-", 10, kOk, {{5, 5}}},
      {"bytes=-3", 10, kOk, {{7, 3}}},
      {"bytes=-30", 10, kOk, {{0, 10}}},
      {"bytes=8-30", 10, kOk, {{8, 2}}},
      {"Bytes=1-2", 10, kOk, {{1, 2}}},
      {"bytes= 0-1 , 4 - 5,,", 10, kOk, {{0, 2}, {4, 2}}},
      {"bytes=6-7,0-1,0-1", 10, kOk, {{6, 2}, {0, 2}, {0, 2}}},  // kept as given
      {"bytes=", 10, kOk, {}},
      // Ranges past the end are dropped while others remain.
      {"bytes=50-60,0-1", 10, kOk, {{0, 2}}},
      {"bytes=10-", 10, kNoOverlap, {}},
      {"bytes=10-20,-0", 10, kNoOverlap, {}},
      {"bytes=0-", 0, kNoOverlap, {}},
      {"bytes=-5", 0, kNoOverlap, {}},
      {"bytes=0-1", 0, kNoOverlap, {}},
      {"items=0-1", 10, kOk, {}},  // an unknown unit is ignored
      {"bytesx=0-1", 10, kOk, {}},
      {"bytes 0-1", 10, kInvalid, {}},
      {"bytes=5", 10, kInvalid, {}},
      {"bytes=-", 10, kInvalid, {}},
      {"bytes=--5", 10, kInvalid, {}},
      {"bytes=+1-2", 10, kInvalid, {}},
      {"bytes=3-2", 10, kInvalid, {}},
      {"bytes=0-1,x", 10, kInvalid, {}},
      {"bytes=0x1-2", 10, kInvalid, {}},
      {"bytes=99999999999999999999-", 10, kInvalid, {}},
      {"bytes=0-99999999999999999999", 10, kInvalid, {}},
      {"bytes=18446744073709551615-", 10, kNoOverlap, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.header) + " size " + std::to_string(c.size));
    RangeSpec got = ParseRange(c.header, c.size);
    EXPECT_EQ(got.outcome, c.outcome);
    // Compares element by element, so order and duplicates count.
    EXPECT_EQ(got.ranges, c.ranges);
  }
}

TEST(RangeTest, ContentRange) {
  // The last position is inclusive: start 0 and length 10 end at 9.
  EXPECT_EQ((ByteRange{0, 10}).ContentRange(100), "bytes 0-9/100");
  EXPECT_EQ((ByteRange{99, 1}).ContentRange(100), "bytes 99-99/100");
}

}  // namespace
}  // namespace ferlavo::fileserver
