// The import's name key. The browser's preview computes the same key (web/src/lib/import/
// name-key.ts) to tell which names the catalogue already holds, so both sides apply one
// rule from one generated table: trimmed, then every code point replaced by its simple case
// folding. Simple folding maps one code point to one, so the rule is exact on both sides
// and independent of a browser's Unicode version; tests/fixtures/name-keys.json holds the
// pairs both test tables check.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "internal/model/import.h"
#include "internal/model/validation.h"
#include "platform/text/text.h"

namespace ferlavo::model {

namespace {

struct FoldRun {
  char32_t first;
  uint16_t count;
  int32_t delta;
  uint8_t stride;
};

constexpr FoldRun kFoldRuns[] = {
#include "internal/model/name_fold_table.inc"
};

char32_t SimpleFold(char32_t cp) {
  // The last run that starts at or before cp is the only one that can hold it.
  auto it = std::upper_bound(std::begin(kFoldRuns), std::end(kFoldRuns), cp,
                             [](char32_t c, const FoldRun& r) { return c < r.first; });
  if (it == std::begin(kFoldRuns)) return cp;
  const FoldRun& r = *std::prev(it);
  char32_t offset = cp - r.first;
  if (offset % r.stride != 0 || offset / r.stride >= r.count) return cp;
  return static_cast<char32_t>(static_cast<int32_t>(cp) + r.delta);
}

void AppendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string NameKey(std::string_view name) {
  std::string s = TrimSpace(name);
  std::string out;
  out.reserve(s.size());
  std::string_view rest = s;
  while (!rest.empty()) {
    text::Rune r = text::DecodeUTF8(rest);
    if (r.len == 0) {
      // A byte that begins no valid sequence is kept as it is: it only matches itself.
      out.push_back(rest.front());
      rest.remove_prefix(1);
      continue;
    }
    AppendUTF8(out, SimpleFold(r.cp));
    rest.remove_prefix(r.len);
  }
  return out;
}

}  // namespace ferlavo::model
