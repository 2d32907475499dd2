// The reading half: strict parsing into a value tree and the lenient note reader; the
// templates that fill records from the tree are in json_impl.h.
#include <array>
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/json/json.h"
#include "platform/text/text.h"
#include "platform/time/time.h"

namespace ferlavo::json {

namespace {

// Deep enough for any request record, shallow enough that neither the parser's recursion
// nor the tree's destruction comes near a thread's stack limit.
constexpr size_t kMaxDepth = 1000;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Replaces every byte that is not part of valid UTF-8 with U+FFFD.
void SanitizeUTF8(std::string& s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  if (i == s.size()) return;
  std::string out = s.substr(0, i);
  while (i < s.size()) {
    size_t n = text::DecodeUTF8(std::string_view(s).substr(i)).len;
    if (n == 0) {
      out += kReplacement;
      i += 1;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  s = std::move(out);
}

// The code unit of a "\uXXXX" escape at s[i], or -1 when there is none.
int EscapedUnit(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    int h = text::HexValue(s[k]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

bool IsHighSurrogate(int u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(int u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The parser refuses escaped surrogates that are not a high-low pair; such an escape is
// to read as U+FFFD instead. Rewriting it to "\ufffd" in place keeps the text's length and
// every other byte, so the parser's verdict on the rest stays the same. Returns `body` or
// a view of `storage` when something had to change.
std::string_view ReplaceLoneSurrogates(std::string_view body, std::string& storage) {
  std::string_view text = body;
  bool copied = false;
  bool in_string = false;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      ++i;
      continue;
    }
    if (c != '\\') {
      ++i;
      continue;
    }
    int unit = EscapedUnit(text, i);
    if (unit < 0) {
      i += 2;  // a one-character escape, or one the parser will refuse
      continue;
    }
    if (IsHighSurrogate(unit) && IsLowSurrogate(EscapedUnit(text, i + 6))) {
      i += 12;
      continue;
    }
    if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      if (!copied) {
        storage.assign(body);
        text = storage;
        copied = true;
      }
      storage.replace(i, 6, "\\ufffd");  // same length: `text` stays valid
    }
    i += 6;
  }
  return text;
}

// Builds a Value tree from the parser's events.
class TreeBuilder {
 public:
  static constexpr size_t max_array_size = static_cast<size_t>(-1);
  static constexpr size_t max_object_size = static_cast<size_t>(-1);
  static constexpr size_t max_string_size = static_cast<size_t>(-1);
  static constexpr size_t max_key_size = static_cast<size_t>(-1);

  using Value = detail::Value;
  using error_code = boost::json::error_code;
  using string_view = boost::json::string_view;

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }

  bool on_array_begin(error_code&) { return Open(Value::Kind::kArray); }
  bool on_array_end(size_t, error_code&) { return Close(); }
  bool on_object_begin(error_code&) { return Open(Value::Kind::kObject); }
  bool on_object_end(size_t, error_code&) { return Close(); }

  bool on_string_part(string_view s, size_t, error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_string(string_view s, size_t, error_code&) {
    Value& v = Add(Value::Kind::kString);
    v.text = TakePart(s);
    SanitizeUTF8(v.text);
    return true;
  }
  bool on_key_part(string_view s, size_t, error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_key(string_view s, size_t, error_code&) {
    std::string key = TakePart(s);
    SanitizeUTF8(key);
    open_.back()->names.push_back(std::move(key));
    return true;
  }

  bool on_number_part(string_view s, error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(int64_t, string_view s, error_code&) { return Number(s); }
  bool on_uint64(uint64_t, string_view s, error_code&) { return Number(s); }
  bool on_double(double, string_view s, error_code&) { return Number(s); }

  bool on_bool(bool b, error_code&) {
    Add(Value::Kind::kBool).boolean = b;
    return true;
  }
  bool on_null(error_code&) {
    Add(Value::Kind::kNull);
    return true;
  }

  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

  Value& root() { return root_; }

 private:
  std::string TakePart(string_view last) {
    std::string s = std::move(part_);
    part_.clear();
    s.append(last.data(), last.size());
    return s;
  }

  bool Number(string_view s) {
    Add(Value::Kind::kNumber).text = TakePart(s);
    return true;
  }

  // The new value becomes the root, an array element or the value of the member whose
  // name came last. Containers are only ever appended to while they are innermost, so
  // the pointers in open_ stay valid.
  Value& Add(Value::Kind kind) {
    Value* v = &root_;
    if (!open_.empty()) v = &open_.back()->elements.emplace_back();
    v->kind = kind;
    return *v;
  }
  bool Open(Value::Kind kind) {
    open_.push_back(&Add(kind));
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  Value root_;
  std::vector<Value*> open_;
  std::string part_;
};

std::string ParseErrorText(const boost::json::error_code& ec) { return "JSON: " + ec.message(); }

// True when the JSON number `literal` (already grammar-checked) has magnitude below 1;
// for a literal that from_chars found out of range, that means it underflowed.
bool BelowOne(std::string_view literal) {
  size_t i = literal.starts_with('-') ? 1 : 0;
  int64_t int_digits = 0;
  int64_t first_nonzero = -1;  // index among all mantissa digits
  int64_t digit_index = 0;
  bool seen_point = false;
  for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
    if (literal[i] == '.') {
      seen_point = true;
      continue;
    }
    if (!seen_point) ++int_digits;
    if (first_nonzero < 0 && literal[i] != '0') first_nonzero = digit_index;
    ++digit_index;
  }
  if (first_nonzero < 0) return true;  // zero
  int64_t exp = 0;
  bool neg_exp = false;
  if (i < literal.size()) {
    ++i;
    if (i < literal.size() && (literal[i] == '+' || literal[i] == '-')) {
      neg_exp = literal[i] == '-';
      ++i;
    }
    for (; i < literal.size(); ++i) {
      if (exp < (int64_t{1} << 40)) exp = exp * 10 + (literal[i] - '0');  // saturates
    }
  }
  // The value lies in [10^m, 10^(m+1)) for this m.
  int64_t m = int_digits - 1 - first_nonzero + (neg_exp ? -exp : exp);
  return m < 0;
}

}  // namespace

namespace detail {

Result<Value> Parse(std::string_view body) {
  std::string storage;
  std::string_view text = ReplaceLoneSurrogates(body, storage);

  boost::json::parse_options opt;
  opt.max_depth = kMaxDepth;
  opt.allow_invalid_utf8 = true;  // bad bytes become U+FFFD in the handler
  boost::json::basic_parser<TreeBuilder> p(opt);
  boost::json::error_code ec;
  // Unlike boost::json::parser, basic_parser stops after the first complete value and
  // leaves the rest unread; more=false makes a value cut off by the end of the body fail.
  p.write_some(false, text.data(), text.size(), ec);
  if (ec) return Error(ParseErrorText(ec));
  if (!p.done()) return Error("JSON: unvollständig");
  return std::move(p.handler().root());
}

Status ParseDouble(std::string_view literal, double& out) {
  const char* first = literal.data();
  const char* last = first + literal.size();
  double d = 0;
  auto [ptr, ec] = std::from_chars(first, last, d, std::chars_format::general);
  if (ec == std::errc::result_out_of_range && BelowOne(literal)) {
    // Too small for a double: it reads as zero of its sign, as decimal-to-binary
    // conversion rounds it.
    out = literal.starts_with('-') ? -0.0 : 0.0;
    return Ok();
  }
  if (ec == std::errc::result_out_of_range) {
    return Error("JSON: Zahl " + std::string(literal) + " außerhalb des Wertebereichs");
  }
  if (ec != std::errc() || ptr != last) {
    return Error("JSON: " + std::string(literal) + " ist keine Zahl");
  }
  out = d;
  return Ok();
}

Status ParseTime(std::string_view text, ferlavo::Time& out) {
  if (ParseRFC3339(text, out)) return Ok();
  return Error("JSON: keine RFC-3339-Zeit: \"" + std::string(text) + "\"");
}

Error TypeMismatch(const Value& v, std::string_view expected) {
  static constexpr std::array<std::string_view, 6> kNames = {"null", "Wahrheitswert", "Zahl",
                                                             "Text", "Liste",         "Objekt"};
  return Error("JSON: " + std::string(expected) + " erwartet, " +
               std::string(kNames[static_cast<size_t>(v.kind)]) + " gefunden");
}

}  // namespace detail

std::string DecodeNoteLenient(std::string_view body) {
  Result<detail::Value> root = detail::Parse(body);
  if (!root || root->kind != detail::Value::Kind::kObject) return "";
  // Every member that names the field sets it in turn; one of another type is skipped.
  std::string note;
  for (size_t i = 0; i < root->names.size(); ++i) {
    if (text::EqualFoldASCII(root->names[i], "note") &&
        root->elements[i].kind == detail::Value::Kind::kString) {
      note = root->elements[i].text;
    }
  }
  return note;
}

}  // namespace ferlavo::json
