#include "internal/model/validation.h"

#include <algorithm>
#include <iterator>

#include "platform/text/text.h"

namespace ferlavo::model {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point at s[i]; a byte that begins no valid sequence reads as U+FFFD of length
// one.
text::Rune DecodeRune(std::string_view s, size_t i) {
  text::Rune r = text::DecodeUTF8(s.substr(i));
  if (r.len == 0) return {kReplacement, 1};
  return r;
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
    text::Rune r = DecodeRune(s, i);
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

Status ValidateName(std::string& name) {
  name = TrimSpace(name);
  size_t length = 0;
  bool control = false;
  for (size_t i = 0; i < name.size(); ++length) {
    text::Rune r = DecodeRune(name, i);
    control = control || r.cp < 0x20 || (r.cp >= 0x7F && r.cp <= 0x9F);
    i += r.len;
  }
  if (length < 1 || length > 100) return Error("Name muss 1–100 Zeichen lang sein");
  if (control) return Error("Name darf keine Steuerzeichen enthalten");
  return Ok();
}

}  // namespace ferlavo::model
