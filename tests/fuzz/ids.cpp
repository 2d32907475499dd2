// The integer readers of path and query: parseInt64 against std::from_chars, pathID over a
// wildcard, and queryInt over a query that carries the text form-encoded in front of
// arbitrary further pairs, where the first value must count.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/handler/handler.h"
#include "platform/http/http.h"
#include "tests/fuzz/targets.h"

namespace ferlavo::fuzz {

namespace {

constexpr const char* kTarget = "fuzz_ids";

// An optional sign and one or more decimal digits, within the signed 64-bit range.
std::optional<int64_t> Reference(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes a minus but no plus.
  std::string_view number = text[0] == '+' ? digits : text;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return v;
}

// Form-encodes `s`; `style` picks per byte between "+" and "%20" for a blank and whether a
// harmless letter is escaped anyway.
std::string FormEncode(std::string_view s, uint8_t style) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  unsigned bit = 0;
  for (unsigned char c : s) {
    bool flip = (style >> (bit++ % 8)) & 1;
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.';
    if (c == ' ' && flip) {
      out += '+';
    } else if (plain && !flip) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

void Ids(std::string_view input) {
  // The first byte shapes the query; the rest up to a NUL is the text, the remainder the
  // further query pairs.
  uint8_t style = input.empty() ? 0 : static_cast<uint8_t>(input[0]);
  std::string_view body = input.empty() ? input : input.substr(1);
  size_t nul = body.find('\0');
  std::string_view text = body.substr(0, nul);
  std::string_view rest = nul == std::string_view::npos ? "" : body.substr(nul + 1);

  std::optional<int64_t> want = Reference(text);
  if (handler::parseInt64(text) != want) {
    Fail(kTarget, "parseInt64(" + Quote(text) + ") differs from from_chars");
  }

  http::Request r;
  r.path_values = {{"id", std::string(text)}};
  Result<int64_t> id = handler::pathID(r, "id");
  if (id.has_value() != want.has_value() || (want && *id != *want)) {
    Fail(kTarget, "pathID(" + Quote(text) + ") differs");
  }
  if (handler::pathID(r, "logId")) Fail(kTarget, "pathID of an absent wildcard succeeded");

  // Our pair first; before it, depending on the style, a pair that must be skipped.
  std::string query;
  if (style & 0x80) query += "limit=%zz&";
  if (style & 0x40) query += "limit=1;2&";
  query += (style & 0x20 ? "lim%69t=" : "limit=") + FormEncode(text, style);
  if (!rest.empty()) query += "&" + std::string(rest);
  r.raw_query = query;
  if (handler::queryString(r, "limit") != text) {
    Fail(kTarget, "queryString lost " + Quote(text) + " in " + Quote(query));
  }
  int64_t got = handler::queryInt(r, "limit", 20);
  int64_t expect = text.empty() ? 20 : want.value_or(20);
  if (got != expect) Fail(kTarget, "queryInt of " + Quote(query) + " gave " + std::to_string(got));

  // Any query at all: the reader must not fail, and an absent name gives the default.
  r.raw_query = std::string(body);
  (void)handler::queryInt(r, "offset", 0);
  if (body.find_first_of("z%") == std::string_view::npos && handler::queryInt(r, "zzz", -7) != -7) {
    Fail(kTarget, "a name the query lacks gave a value");
  }
}

}  // namespace ferlavo::fuzz
