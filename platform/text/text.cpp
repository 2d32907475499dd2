/*
 * Decodes the UTF-8 sequence at the front of a byte string, and compares ASCII text and reads hex
 * digits without regard to locale, keeping no state between calls.
 */
#include "platform/text/text.h"

namespace ferlavo::text {

Rune DecodeUTF8(std::string_view s) {
  // Past the end this gives 0, which is no continuation byte, so a cut-off sequence fails in cont
  // without a length check.
  auto at = [&](size_t i) -> unsigned char {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
  };
  auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return at(i) >= lo && at(i) <= hi;
  };
  auto bits = [&](size_t i) { return static_cast<char32_t>(at(i) & 0x3F); };
  if (s.empty()) return {};
  unsigned char b0 = at(0);
  if (b0 < 0x80) return {b0, 1};
  // C0 and C1 are left out, as they could only encode values below 0x80. For C3 BC the result is
  // 0x03 << 6 | 0x3C = 0xFC.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return {};
    return {static_cast<char32_t>(b0 & 0x1F) << 6 | bits(1), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    // E0 must not be overlong, ED must not reach the surrogates.
    unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2)) return {};
    return {static_cast<char32_t>(b0 & 0x0F) << 12 | bits(1) << 6 | bits(2), 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    // F0 must not be overlong, F4 must not pass U+10FFFF.
    unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2) || !cont(3)) return {};
    return {static_cast<char32_t>(b0 & 0x07) << 18 | bits(1) << 12 | bits(2) << 6 | bits(3), 4};
  }
  return {};
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Maps A to Z only; ignoring the case bit in general would make '[' equal to '{'.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace ferlavo::text
