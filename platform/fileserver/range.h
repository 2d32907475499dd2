#pragma once

// The Range request header (byte ranges only).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ferlavo::fileserver {

struct ByteRange {
  uint64_t start = 0;
  uint64_t length = 0;  // never 0 in a parsed range

  // "bytes first-last/size", the value of Content-Range.
  std::string ContentRange(uint64_t size) const;

  bool operator==(const ByteRange&) const = default;
};

struct RangeSpec {
  enum Outcome {
    kOk,         // `ranges` holds the satisfiable ranges; empty for "no Range header"
    kInvalid,    // no "unit=", or "bytes=" without a well-formed range set
    kNoOverlap,  // well-formed, but no range overlaps the content
  };
  Outcome outcome = kOk;
  std::vector<ByteRange> ranges;
};

// Parses `header` (the Range value; "" when absent) for content of `size` bytes. Ranges are
// clipped to the content, in the order given, neither merged nor reordered; ranges that
// start at or after the end are dropped, and kNoOverlap is returned only when nothing is
// left of a non-empty set. A suffix range "-0" is unsatisfiable. Another unit than bytes
// ("items=0-1") is ignored: kOk without ranges.
RangeSpec ParseRange(std::string_view header, uint64_t size);

}  // namespace ferlavo::fileserver
