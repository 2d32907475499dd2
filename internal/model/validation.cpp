#include "internal/model/validation.h"

#include <algorithm>
#include <iterator>

namespace ferlavo::model {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Rune {
  char32_t cp;
  size_t len;
};

bool IsContinuation(unsigned char b, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
  return b >= lo && b <= hi;
}

// Decodes the code point at s[i]. Overlong forms, surrogates, values beyond U+10FFFF and
// cut-off sequences are invalid: such a byte reads as U+FFFD of length one.
Rune DecodeRune(std::string_view s, size_t i) {
  const auto at = [&](size_t k) -> unsigned char {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
  };
  unsigned char b0 = at(0);
  if (b0 < 0x80) return {b0, 1};
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!IsContinuation(at(1))) return {kReplacement, 1};
    return {static_cast<char32_t>((b0 & 0x1F) << 6 | (at(1) & 0x3F)), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    // E0 must not be overlong, ED must not reach the surrogates.
    unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    if (!IsContinuation(at(1), lo, hi) || !IsContinuation(at(2))) return {kReplacement, 1};
    return {static_cast<char32_t>((b0 & 0x0F) << 12 | (at(1) & 0x3F) << 6 | (at(2) & 0x3F)), 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (!IsContinuation(at(1), lo, hi) || !IsContinuation(at(2)) || !IsContinuation(at(3))) {
      return {kReplacement, 1};
    }
    return {static_cast<char32_t>((b0 & 0x07) << 18 | (at(1) & 0x3F) << 12 | (at(2) & 0x3F) << 6 |
                                  (at(3) & 0x3F)),
            4};
  }
  return {kReplacement, 1};
}

// The code points with the Unicode White_Space property, outside the range U+2000–U+200A.
constexpr char32_t kWhiteSpace[] = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085,
    0x00A0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

bool IsWhiteSpace(char32_t cp) {
  if (cp >= 0x2000 && cp <= 0x200A) return true;
  return std::find(std::begin(kWhiteSpace), std::end(kWhiteSpace), cp) != std::end(kWhiteSpace);
}

}  // namespace

bool ValidMuscleGroup(std::string_view mg) {
  return std::find(muscleGroups.begin(), muscleGroups.end(), mg) != muscleGroups.end();
}

std::string TrimSpace(std::string_view s) {
  // One forward pass: decoding backwards cannot tell where an invalid sequence starts.
  size_t begin = s.size();
  size_t end = 0;
  for (size_t i = 0; i < s.size();) {
    Rune r = DecodeRune(s, i);
    // An invalid byte reads as U+FFFD, which is not white space, so it is kept.
    if (!IsWhiteSpace(r.cp)) {
      begin = std::min(begin, i);
      end = i + r.len;
    }
    i += r.len;
  }
  if (begin >= end) return "";
  return std::string(s.substr(begin, end - begin));
}

size_t CountCodePoints(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += DecodeRune(s, i).len) ++n;
  return n;
}

}  // namespace ferlavo::model
