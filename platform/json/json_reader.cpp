// The reading half: strict parsing into a value tree and the lenient note reader; the
// templates that fill records from the tree are in json_impl.h.
#include <array>
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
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

// Hands the parser's events to an Events reader: strings, names and numbers joined from
// their parts, strings and names made valid UTF-8.
class EventAdapter {
 public:
  static constexpr size_t max_array_size = static_cast<size_t>(-1);
  static constexpr size_t max_object_size = static_cast<size_t>(-1);
  static constexpr size_t max_string_size = static_cast<size_t>(-1);
  static constexpr size_t max_key_size = static_cast<size_t>(-1);

  using error_code = boost::json::error_code;
  using string_view = boost::json::string_view;

  explicit EventAdapter(Events& out) : out_(out) {}

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }

  bool on_array_begin(error_code& ec) { return Pass(out_.ArrayBegin(), ec); }
  bool on_array_end(size_t, error_code& ec) { return Pass(out_.ArrayEnd(), ec); }
  bool on_object_begin(error_code& ec) { return Pass(out_.ObjectBegin(), ec); }
  bool on_object_end(size_t, error_code& ec) { return Pass(out_.ObjectEnd(), ec); }

  bool on_string_part(string_view s, size_t, error_code&) { return Keep(s); }
  bool on_string(string_view s, size_t, error_code& ec) {
    return Pass(out_.String(TakeText(s)), ec);
  }
  bool on_key_part(string_view s, size_t, error_code&) { return Keep(s); }
  bool on_key(string_view s, size_t, error_code& ec) { return Pass(out_.Key(TakeText(s)), ec); }

  bool on_number_part(string_view s, error_code&) { return Keep(s); }
  bool on_int64(int64_t, string_view s, error_code& ec) { return Number(s, ec); }
  bool on_uint64(uint64_t, string_view s, error_code& ec) { return Number(s, ec); }
  bool on_double(double, string_view s, error_code& ec) { return Number(s, ec); }

  bool on_bool(bool b, error_code& ec) { return Pass(out_.Bool(b), ec); }
  bool on_null(error_code& ec) { return Pass(out_.Null(), ec); }

  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

  // The reader's own error that stopped the parser, if any.
  std::optional<Error>& failure() { return failure_; }

 private:
  std::string TakePart(string_view last) {
    std::string s = std::move(part_);
    part_.clear();
    s.append(last.data(), last.size());
    return s;
  }

  // A piece of a string, key or number that goes on in the next call.
  bool Keep(string_view s) {
    part_.append(s.data(), s.size());
    return true;
  }

  // A whole string or key, made valid UTF-8.
  std::string TakeText(string_view last) {
    std::string text = TakePart(last);
    SanitizeUTF8(text);
    return text;
  }

  bool Number(string_view s, error_code& ec) {
    if (part_.empty()) return Pass(out_.Number(std::string_view(s.data(), s.size())), ec);
    std::string literal = TakePart(s);
    return Pass(out_.Number(literal), ec);
  }

  bool Pass(const Status& s, error_code& ec) {
    if (s) return true;
    failure_ = s.error();
    ec = boost::json::error::extra_data;  // any error stops the parser; failure_ tells which
    return false;
  }

  Events& out_;
  std::string part_;
  std::optional<Error> failure_;
};

// Builds a Value tree from the events.
class TreeBuilder : public Events {
 public:
  using Value = detail::Value;

  Status ObjectBegin() override { return Open(Value::Kind::kObject); }
  Status ObjectEnd() override { return Close(); }
  Status ArrayBegin() override { return Open(Value::Kind::kArray); }
  Status ArrayEnd() override { return Close(); }
  Status Key(std::string&& name) override {
    open_.back()->names.push_back(std::move(name));
    return Ok();
  }
  Status String(std::string&& text) override {
    Add(Value::Kind::kString).text = std::move(text);
    return Ok();
  }
  Status Number(std::string_view literal) override {
    Add(Value::Kind::kNumber).text.assign(literal);
    return Ok();
  }
  Status Bool(bool b) override {
    Add(Value::Kind::kBool).boolean = b;
    return Ok();
  }
  Status Null() override {
    Add(Value::Kind::kNull);
    return Ok();
  }

  Value& root() { return root_; }

 private:
  // The new value becomes the root, an array element or the value of the member whose
  // name came last. Containers are only ever appended to while they are innermost, so
  // the pointers in open_ stay valid.
  Value& Add(Value::Kind kind) {
    Value* v = &root_;
    if (!open_.empty()) v = &open_.back()->elements.emplace_back();
    v->kind = kind;
    return *v;
  }
  Status Open(Value::Kind kind) {
    open_.push_back(&Add(kind));
    return Ok();
  }
  Status Close() {
    open_.pop_back();
    return Ok();
  }

  Value root_;
  std::vector<Value*> open_;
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
  TreeBuilder tree;
  if (Status s = Read(body, tree); !s) return s.error();
  return std::move(tree.root());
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

Status Read(std::string_view body, Events& out) {
  std::string storage;
  std::string_view text = ReplaceLoneSurrogates(body, storage);

  boost::json::parse_options opt;
  opt.max_depth = kMaxDepth;
  opt.allow_invalid_utf8 = true;  // bad bytes become U+FFFD in the adapter
  boost::json::basic_parser<EventAdapter> p(opt, out);
  boost::json::error_code ec;
  // Unlike boost::json::parser, basic_parser stops after the first complete value and
  // leaves the rest unread; more=false makes a value cut off by the end of the body fail.
  p.write_some(false, text.data(), text.size(), ec);
  if (p.handler().failure()) return *p.handler().failure();
  if (ec) return Error(ParseErrorText(ec));
  if (!p.done()) return Error("JSON: unvollständig");
  return Ok();
}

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
