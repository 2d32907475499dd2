#include "platform/json/json.h"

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

namespace ferlavo::json {

namespace {

// Deep enough for any request record, shallow enough that neither the parser's recursion
// nor the tree's destruction comes near a thread's stack limit.
constexpr size_t kMaxDepth = 1000;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when its first byte does
// not begin one (bad lead, missing or wrong continuation, overlong form, surrogate, or a
// code point beyond U+10FFFF). Each bad byte is thus judged on its own.
size_t ValidSequenceLength(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < s.size() && byte(i) >= lo && byte(i) <= hi;
  };
  unsigned char c = byte(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;        // no overlongs
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;  // no surrogates
  if (c >= 0xE1 && c <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;        // no overlongs
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;  // <= U+10FFFF
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// Replaces every byte that is not part of valid UTF-8 with U+FFFD.
void SanitizeUTF8(std::string& s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  if (i == s.size()) return;
  std::string out = s.substr(0, i);
  while (i < s.size()) {
    size_t n = ValidSequenceLength(std::string_view(s).substr(i));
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

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape at s[i], or -1 when there is none.
int EscapedUnit(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    int h = HexValue(s[k]);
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

// Reads exactly `n` decimal digits at s[i].
bool Digits(std::string_view s, size_t i, size_t n, int& out) {
  if (i + n > s.size()) return false;
  out = 0;
  for (size_t k = i; k < i + n; ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
    out = out * 10 + (s[k] - '0');
  }
  return true;
}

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

// RFC 3339 date-time: YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM).
Status ParseTime(std::string_view s, ferlavo::Time& out) {
  Error bad("JSON: keine RFC-3339-Zeit: \"" + std::string(s) + "\"");
  int y, mo, d, h, mi, sec;
  if (!Digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, mo) || s[7] != '-' ||
      !Digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !Digits(s, 11, 2, h) ||
      s[13] != ':' || !Digits(s, 14, 2, mi) || s[16] != ':' || !Digits(s, 17, 2, sec)) {
    return bad;
  }
  static constexpr std::array<int, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap) || h > 23 ||
      mi > 59 || sec > 59) {
    return bad;
  }
  size_t i = 19;
  int32_t nanos = 0;
  if (s[i] == '.') {
    size_t start = ++i;
    int32_t scale = 100'000'000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      nanos += (s[i] - '0') * scale;  // digits beyond the ninth are cut off
      scale /= 10;
      ++i;
    }
    if (i == start) return bad;
  }
  ferlavo::Time t;
  if (i + 1 == s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    t.utc = true;
    t.offset_seconds = 0;
  } else {
    int oh, om;
    if (i + 6 != s.size() || (s[i] != '+' && s[i] != '-') || !Digits(s, i + 1, 2, oh) ||
        s[i + 3] != ':' || !Digits(s, i + 4, 2, om) || oh > 23 || om > 59) {
      return bad;
    }
    t.utc = false;
    t.offset_seconds = (s[i] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  }
  int64_t days = ferlavo::DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  t.unix_seconds = days * 86400 + h * 3600 + mi * 60 + sec - t.offset_seconds;
  t.nanos = nanos;
  out = t;
  return Ok();
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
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
    if (detail::EqualFoldASCII(root->names[i], "note") &&
        root->elements[i].kind == detail::Value::Kind::kString) {
      note = root->elements[i].text;
    }
  }
  return note;
}

// ---- Writer ----

void Writer::Separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) out_ += ',';
  first_.back() = false;
}

void Writer::Null() {
  Separate();
  out_ += "null";
}

void Writer::Bool(bool b) {
  Separate();
  out_ += b ? "true" : "false";
}

void Writer::Int(int64_t n) {
  Separate();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, end);
}

void Writer::Double(double d) {
  Separate();
  if (!std::isfinite(d)) {
    ok_ = false;
    out_ += "null";
    return;
  }
  // Shortest round-trip digits in scientific form, e.g. "-1.2345e+20"; laid out below as
  // plain decimals for 1e-6 <= |d| < 1e21 and as exponent form outside.
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  int exp = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp);
  if (mantissa.starts_with('-')) {
    out_ += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  double a = std::fabs(d);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    out_ += digits[0];
    if (digits.size() > 1) {
      out_ += '.';
      out_.append(digits, 1);
    }
    out_ += exp < 0 ? "e-" : "e+";
    out_ += std::to_string(exp < 0 ? -exp : exp);
    return;
  }
  int n = static_cast<int>(digits.size());
  if (exp < 0) {
    out_ += "0.";
    out_.append(static_cast<size_t>(-exp - 1), '0');
    out_ += digits;
  } else if (exp >= n - 1) {
    out_ += digits;
    out_.append(static_cast<size_t>(exp - (n - 1)), '0');
  } else {
    out_.append(digits, 0, static_cast<size_t>(exp) + 1);
    out_ += '.';
    out_.append(digits, static_cast<size_t>(exp) + 1);
  }
}

void Writer::String(std::string_view s) {
  Separate();
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Runs of plain printable ASCII go out in one append.
    size_t run = i;
    while (run < s.size()) {
      unsigned char r = static_cast<unsigned char>(s[run]);
      if (r < 0x20 || r >= 0x80 || r == '"' || r == '\\' || r == '<' || r == '>' || r == '&') break;
      ++run;
    }
    if (run > i) {
      out_.append(s.data() + i, run - i);
      i = run;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          // HTML escaping, so that an answer is safe to embed in a page.
          out_ += "\\u00";
          out_ += kHex[c >> 4];
          out_ += kHex[c & 0xF];
          break;
        default:
          if (c < 0x20) {
            out_ += "\\u00";
            out_ += kHex[c >> 4];
            out_ += kHex[c & 0xF];
          } else {
            out_ += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    size_t n = ValidSequenceLength(s.substr(i));
    if (n == 0) {
      out_ += "\\ufffd";
      ++i;
      continue;
    }
    std::string_view seq = s.substr(i, n);
    // U+2028 and U+2029 end lines in JavaScript source.
    if (seq == "\xE2\x80\xA8") {
      out_ += "\\u2028";
    } else if (seq == "\xE2\x80\xA9") {
      out_ += "\\u2029";
    } else {
      out_ += seq;
    }
    i += n;
  }
  out_ += '"';
}

void Writer::Time(const ferlavo::Time& t) {
  std::string text = FormatRFC3339(t);
  if (text.empty()) {
    ok_ = false;
    Null();
    return;
  }
  String(text);
}

void Writer::BeginObject() {
  Separate();
  out_ += '{';
  first_.push_back(true);
}

void Writer::EndObject() {
  out_ += '}';
  first_.pop_back();
}

void Writer::BeginArray() {
  Separate();
  out_ += '[';
  first_.push_back(true);
}

void Writer::EndArray() {
  out_ += ']';
  first_.pop_back();
}

void Writer::Key(std::string_view key) {
  String(key);
  out_ += ':';
  after_key_ = true;
}

}  // namespace ferlavo::json
