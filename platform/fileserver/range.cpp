/*
 * Turns a Range header into byte ranges clipped to the content. ParseRange checks the unit, then
 * walks the comma-separated items, trimming blanks and reading numbers strictly. A malformed item
 * discards everything collected so far, so a failed outcome never carries ranges, whereas a range
 * beyond the end is only dropped.
 */
#include "platform/fileserver/range.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace ferlavo::fileserver {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Digits only: no sign, no blanks, nothing that overflows.
std::optional<uint64_t> ParseNumber(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, as unsigned overflow would wrap silently. After
    // 1844674407370955161 a final 5 still fits and gives the largest uint64_t; a 6 is refused.
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Only `a` is folded, so `b` must be lower case already.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

// Needs a length of at least 1, or the last position wraps. Start 15 and length 5 of 20 give
// "bytes 15-19/20".
std::string ByteRange::ContentRange(uint64_t size) const {
  return "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" +
         std::to_string(size);
}

RangeSpec ParseRange(std::string_view header, uint64_t size) {
  RangeSpec spec;
  if (header.empty()) return spec;
  size_t equals = header.find('=');
  if (equals == std::string_view::npos) {
    spec.outcome = RangeSpec::kInvalid;
    return spec;
  }
  // A unit the server does not know is ignored: the whole content is sent.
  if (!EqualFold(header.substr(0, equals), "bytes")) return spec;
  std::string_view set = header.substr(equals + 1);
  // Remembers that a well-formed range was dropped, which tells "bytes=10-" on 10 bytes
  // (kNoOverlap) from "bytes=" (kOk, no ranges).
  bool no_overlap = false;
  while (true) {
    size_t comma = set.find(',');
    std::string_view item = Trim(set.substr(0, comma));
    if (!item.empty()) {
      size_t dash = item.find('-');
      if (dash == std::string_view::npos) return {RangeSpec::kInvalid, {}};
      std::string_view first = Trim(item.substr(0, dash));
      std::string_view last = Trim(item.substr(dash + 1));
      if (first.empty()) {
        // "-N": the last N bytes.
        auto n = ParseNumber(last);
        if (!n) return {RangeSpec::kInvalid, {}};
        uint64_t len = std::min(*n, size);
        if (len == 0) {
          no_overlap = true;
        } else {
          spec.ranges.push_back({size - len, len});
        }
      } else {
        auto start = ParseNumber(first);
        if (!start) return {RangeSpec::kInvalid, {}};
        if (last.empty()) {
          // "N-": from N to the end.
          if (*start >= size) {
            no_overlap = true;
          } else {
            spec.ranges.push_back({*start, size - *start});
          }
        } else {
          auto end = ParseNumber(last);
          if (!end || *end < *start) return {RangeSpec::kInvalid, {}};
          // Must come before the clipping: with size 0 it always holds, so size - 1 below cannot
          // wrap.
          if (*start >= size) {
            no_overlap = true;
          } else {
            // "8-30" of 10 bytes is clipped to 9, giving length 2.
            uint64_t clipped = std::min(*end, size - 1);
            spec.ranges.push_back({*start, clipped - *start + 1});
          }
        }
      }
    }
    // Without this break, npos + 1 wraps to 0, nothing is removed and the loop never ends.
    if (comma == std::string_view::npos) break;
    set.remove_prefix(comma + 1);
  }
  if (no_overlap && spec.ranges.empty()) spec.outcome = RangeSpec::kNoOverlap;
  return spec;
}

}  // namespace ferlavo::fileserver
