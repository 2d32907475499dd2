#pragma once

// Byte-level text helpers shared by the JSON reader and writer, the HTTP layer and the
// model's validation: UTF-8 decoding, ASCII case folding, hex digits.

#include <cstddef>
#include <string_view>

namespace ferlavo::text {

// A code point and the number of bytes it takes.
struct Rune {
  char32_t cp = 0;
  size_t len = 0;
};

// The valid UTF-8 sequence at the start of `s`, or {0, 0} when its first byte does not
// begin one: a bad lead byte, a missing or wrong continuation byte, an overlong form, a
// surrogate, or a code point beyond U+10FFFF. Each bad byte is thus judged on its own.
Rune DecodeUTF8(std::string_view s);

// Equal but for the case of ASCII letters.
bool EqualFoldASCII(std::string_view a, std::string_view b);

// The value of a hex digit (either case), or -1.
int HexValue(char c);

}  // namespace ferlavo::text
